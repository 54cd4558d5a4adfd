// The names of the host's numbered services and messages.
//
// A module reaches a host service by (extension, slot) and issues a message
// by (catalog, number); the numbers are what the two sides agree on. This
// header gives each of them its name once. The host's registries place their
// functions under these names (session.cpp, step_services.cpp,
// file_services.cpp, row_step.cpp), the catalogs key their texts by them
// (host_log.cpp, lxutil_catalog.cpp), and the modules call and issue them by
// name (modules/common/binding.h). A number is never renamed to another
// service or message, nor reused.
//
// Thread-safety: constants only.
#pragma once

#include <cstdint>

namespace qel {

// One service: entry `slot` of extension table `extension`.
struct service_id {
  uint16_t extension;
  uint16_t slot;
};

namespace svc {
// Extension 0: statements, file references, files, keys, the clock.
inline constexpr service_id bind_statements{0, 76};
inline constexpr service_id step_pool{0, 118};
inline constexpr service_id store_call_site{0, 192};
inline constexpr service_id assign_file{0, 224};
inline constexpr service_id close_file{0, 227};
inline constexpr service_id file_info{0, 240};
inline constexpr service_id open_file{0, 250};
inline constexpr service_id read_file_piece{0, 257};
inline constexpr service_id number_to_key{0, 281};
inline constexpr service_id finish_key{0, 283};
inline constexpr service_id time_seconds{0, 291};
inline constexpr service_id environment_value{0, 316};
inline constexpr service_id lowercase{0, 330};
inline constexpr service_id uppercase{0, 331};
// Extension 1: the default hook, bytes and printing.
inline constexpr service_id default_hook2{1, 2};
inline constexpr service_id compare_bytes{1, 44};
inline constexpr service_id log_printf{1, 46};
inline constexpr service_id format_printf{1, 47};
inline constexpr service_id format_vprintf{1, 48};
// Extension 21: encodings.
inline constexpr service_id encoding_name{21, 7};
// Extension 30: the step, messages, formats, pools, file references.
inline constexpr service_id prepare_read{30, 3};
inline constexpr service_id end_step{30, 4};
inline constexpr service_id read_informat{30, 19};
inline constexpr service_id render_format{30, 21};
inline constexpr service_id find_format{30, 27};
inline constexpr service_id new_pool{30, 32};
inline constexpr service_id destroy_pool{30, 35};
inline constexpr service_id system_option{30, 41};
inline constexpr service_id issue_message{30, 70};
inline constexpr service_id format_message{30, 74};
inline constexpr service_id log_line{30, 89};
inline constexpr service_id code_text{30, 104};
inline constexpr service_id step_flag{30, 108};
inline constexpr service_id context_value_116{30, 116};
inline constexpr service_id context_value_117{30, 117};
inline constexpr service_id bind_step_context{30, 118};
inline constexpr service_id context_value_119{30, 119};
inline constexpr service_id at_step_end{30, 120};
inline constexpr service_id report_code{30, 130};
inline constexpr service_id init_step{30, 132};
inline constexpr service_id make_call_site_storage{30, 164};
inline constexpr service_id find_call_site_storage{30, 166};
inline constexpr service_id new_fileref{30, 197};
inline constexpr service_id free_fileref{30, 198};
inline constexpr service_id test_fileref{30, 200};
inline constexpr service_id fileref_path{30, 204};
inline constexpr service_id store_catalog_entry{30, 272};
// Extension 31: statement interfaces and lists, macro texts.
inline constexpr service_id release_macro_text{31, 94};
inline constexpr service_id statement_factory_121{31, 121};
inline constexpr service_id statement_option_object{31, 137};
inline constexpr service_id statement_factory_236{31, 236};
inline constexpr service_id list_count{31, 242};
inline constexpr service_id list_item{31, 243};
inline constexpr service_id parse_statements{31, 249};
inline constexpr service_id macro_table{31, 277};
// Extension 39: reads and variables.
inline constexpr service_id complete_read{39, 39};
inline constexpr service_id variable_info{39, 42};
// Extension 40: macro variables.
inline constexpr service_id get_macro{40, 28};
inline constexpr service_id set_macro{40, 31};
inline constexpr service_id delete_macro{40, 46};
// Extension 203: data sets.
inline constexpr service_id write_row{203, 10};
inline constexpr service_id close_data{203, 11};
inline constexpr service_id next_selected{203, 12};
inline constexpr service_id free_descriptor{203, 16};
inline constexpr service_id char_value{203, 20};
inline constexpr service_id num_value{203, 21};
inline constexpr service_id char_value_length{203, 23};
inline constexpr service_id set_column{203, 24};
inline constexpr service_id open_mode{203, 45};
inline constexpr service_id attribute{203, 50};
inline constexpr service_id open_data{203, 53};
inline constexpr service_id descriptor{203, 59};
inline constexpr service_id find_variable{203, 60};
inline constexpr service_id reset_column{203, 66};
inline constexpr service_id add_column{203, 69};
inline constexpr service_id finish_layout{203, 70};
inline constexpr service_id begin_layout{203, 71};
inline constexpr service_id finish_variables{203, 72};
// Extension 205: indexes of data sets.
inline constexpr service_id end_selection{205, 2};
inline constexpr service_id select_keys{205, 4};
inline constexpr service_id attach_index{205, 5};
inline constexpr service_id define_index{205, 13};
inline constexpr service_id update_indexed{205, 18};
// The services of this host of its own, in an extension of their own.
inline constexpr uint16_t host_extension = 250;
// Progress of a long step: (phase, unit or null, done, total or 0) -> 0;
// the host decides when a NOTE is due (about every 10 seconds of the step,
// never in its first 10).
inline constexpr service_id progress{host_extension, 1};
// The rows that reading an input data set gives (its data-set options
// FIRSTOBS= and OBS= counted): (handle) -> rows, 0 when unknown.
inline constexpr service_id input_rows{host_extension, 2};
// Progress of reading an input data set: (phase, unit or null, done,
// handle) -> 0, as svc::progress with the handle's svc::input_rows as the
// total. The rows are counted only when a NOTE is due: counting them reads
// the whole table.
inline constexpr service_id input_progress{host_extension, 7};
// The statement that the module's next messages concern: (statement
// record) -> 0; its ERRORs then name the statement's line. Null returns
// to the step's line.
inline constexpr service_id statement_messages{host_extension, 3};
// A work data set of the module (one it opened by name for output, never one
// of its statements) is no longer needed: (member, length) -> 0. WORK.member
// is removed when the step ends, whether it succeeds or fails.
inline constexpr service_id remove_work_data{host_extension, 4};
// One whole output row by its values, in the layout's order: (handle,
// column count, numbers, texts, text lengths) -> 0. Column i takes
// numbers[i] when it is numeric (NaN: missing) and the texts[i] bytes of
// length lengths[i] when it is character (cut to its width, trailing blanks
// dropped, as svc::set_column). The row is written as svc::write_row writes
// one; values given by svc::set_column for the next row stay as they are.
// A count other than the layout's refuses the row.
inline constexpr service_id write_values{host_extension, 5};
// Several whole output rows by their values: (handle, column count, row
// count, numbers, texts, text lengths) -> 0. Value i of row r is at
// r * column count + i of each array, as svc::write_values takes a row's;
// texts and lengths may be null when the layout has no character column.
// The rows are written in order, as that many calls of svc::write_values
// write them; a column count other than the layout's refuses them all, and
// a failed write stops at its row (the step then fails).
inline constexpr service_id write_rows{host_extension, 6};
// A file that the step writes, kept only when the step's data sets are
// saved: (temporary path, length, final path, length) -> 0. The module has
// written, synced and closed the temporary file in the final path's folder;
// the host renames it over the final path after the step's commit succeeds
// and removes it when the step or its commit fails, so that a failed step
// leaves the file that was there as it was. A final path that is a folder
// is refused at once.
inline constexpr service_id file_at_commit{host_extension, 8};
// Work of the module that must follow the step's commit: (callback, data)
// -> 0. The host calls callback(data, committed) once, after the files of
// svc::file_at_commit: with committed 1 when the step's data sets were
// saved and every earlier file and callback took its place, else 0 (the
// step failed, its data sets are discarded, or an earlier one failed). A
// callback gives 0, or a failure code after issuing its ERROR, which fails
// the step (its data sets stay saved); called with 0 it undoes its work.
// It frees `data` either way. A refused call (no step, no callback) leaves
// `data` to the caller.
inline constexpr service_id at_commit{host_extension, 9};
}  // namespace svc

// One message: entry `number` of catalog `catalog`.
struct message_id {
  uint32_t catalog;
  uint32_t number;
};

namespace msg {
// The catalogs of the procedures (the segmenter of the text front reports
// numbers of TERMSIFT's catalog).
inline constexpr uint32_t termsift_catalog = 842;
inline constexpr uint32_t lxutil_catalog = 710;
// Catalog 1: the statements of a step, as the host parses them.
inline constexpr message_id statement_out_of_order{1, 1};
inline constexpr message_id data_set_missing{1, 2};
inline constexpr message_id option_value_not_valid{1, 3};
inline constexpr message_id no_input_data{1, 4};
inline constexpr message_id too_many_variables{1, 5};
inline constexpr message_id variable_not_in_input{1, 6};
inline constexpr message_id number_out_of_range{1, 7};
inline constexpr message_id data_option_unknown{1, 8};
inline constexpr message_id data_options_input_only{1, 9};
inline constexpr message_id option_value_out_of_range{1, 10};
// Catalog 129: binding the statement interface.
inline constexpr message_id statements_not_bound{129, 54};
// Catalog 842: TERMSIFT.
inline constexpr message_id var_needs_one_or_two{842, 101};
inline constexpr message_id multiterm_given_twice{842, 103};
inline constexpr message_id multiterm_not_assigned{842, 104};
inline constexpr message_id multiterm_path_unknown{842, 105};
inline constexpr message_id no_key_data{842, 107};
inline constexpr message_id no_out_data{842, 108};
inline constexpr message_id no_terms_found{842, 109};
inline constexpr message_id no_documents_read{842, 110};
inline constexpr message_id document_file_missing{842, 111};
inline constexpr message_id statement_not_understood{842, 112};
inline constexpr message_id select_needs_keep_or_drop{842, 114};
inline constexpr message_id parser_error{842, 116};
inline constexpr message_id parser_error_without_message{842, 117};
inline constexpr message_id language_not_supported{842, 119};
inline constexpr message_id nothing_to_extract{842, 120};
inline constexpr message_id select_has_no_items{842, 122};
inline constexpr message_id variable_not_in_data{842, 123};
inline constexpr message_id newkey_needs_inkey{842, 153};
inline constexpr message_id documents_read_from{842, 200};
inline constexpr message_id named_options_applied{842, 201};
inline constexpr message_id termsift_starts{842, 300};
inline constexpr message_id termsift_completed{842, 301};
inline constexpr message_id termsift_ends{842, 302};
inline constexpr message_id variable_names_files{842, 303};
inline constexpr message_id variable_holds_texts{842, 304};
inline constexpr message_id stop_term_twice{842, 305};
inline constexpr message_id addparent_without_stemming{842, 307};
inline constexpr message_id addtag_without_tagging{842, 308};
inline constexpr message_id document_file_not_assigned{842, 310};
inline constexpr message_id retain_with_ignore{842, 318};
inline constexpr message_id start_with_stop{842, 319};
// Catalog 710: LXUTIL, with the messages that TERMSIFT, the text front,
// LXSCORE and TERMRATE share with it.
inline constexpr message_id svd_converged{710, 5};
inline constexpr message_id svd_stopped{710, 6};
inline constexpr message_id svd_restart{710, 7};
inline constexpr message_id obs_count_unreadable{710, 15};
inline constexpr message_id svd_all_converged{710, 19};
inline constexpr message_id svdtol_too_large{710, 20};
inline constexpr message_id p_set_to_six{710, 21};
inline constexpr message_id column_not_defined{710, 22};
inline constexpr message_id significant_values{710, 25};
inline constexpr message_id p_set{710, 30};
inline constexpr message_id in_weight_empty{710, 41};
inline constexpr message_id k_lowered{710, 48};
inline constexpr message_id k_set{710, 49};
inline constexpr message_id one_significant_value{710, 50};
inline constexpr message_id svd_breakdowns{710, 52};
inline constexpr message_id k_set_by_decomposition{710, 54};
inline constexpr message_id obs_index_not_whole{710, 59};
inline constexpr message_id code_not_written{710, 291};
inline constexpr message_id query_needs_doc{710, 500};
inline constexpr message_id term_text_memory{710, 502};
inline constexpr message_id search_found_fewer{710, 503};
inline constexpr message_id text_not_converted{710, 504};
inline constexpr message_id simple_query_too_long{710, 505};
inline constexpr message_id converters_not_created{710, 506};
inline constexpr message_id query_not_run{710, 508};
inline constexpr message_id querydata_with_query{710, 509};
inline constexpr message_id querydata_unreadable{710, 510};
inline constexpr message_id querydata_no_variables{710, 511};
inline constexpr message_id no_index_tokenizer{710, 512};
inline constexpr message_id search_with_filter{710, 513};
inline constexpr message_id language_ignored_prepared{710, 514};
inline constexpr message_id index_not_open{710, 515};
inline constexpr message_id index_already_prepared{710, 516};
inline constexpr message_id undo_level{710, 517};
inline constexpr message_id undoall_levels{710, 518};
inline constexpr message_id index_config_no_body{710, 519};
inline constexpr message_id term_numbers_dropped{710, 520};
inline constexpr message_id no_index_to_open{710, 521};
inline constexpr message_id search_state_not_released{710, 522};
inline constexpr message_id build_needs_doc_text{710, 523};
inline constexpr message_id no_search_level{710, 524};
inline constexpr message_id term_leaves_chain{710, 525};
inline constexpr message_id data_unreadable{710, 531};
inline constexpr message_id scratch_memory_exhausted{710, 532};
inline constexpr message_id reducensqr_with_reduce{710, 536};
inline constexpr message_id reducen_with_reducensqr{710, 537};
inline constexpr message_id variable_unreadable{710, 539};
inline constexpr message_id config_unreadable{710, 540};
inline constexpr message_id document_table_grows{710, 541};
inline constexpr message_id doc_fewer_documents{710, 542};
inline constexpr message_id no_data_read{710, 543};
inline constexpr message_id indexname_not_valid{710, 544};
inline constexpr message_id index_tokenizer_unreadable{710, 545};
inline constexpr message_id work_folder_unknown{710, 546};
inline constexpr message_id value_not_valid{710, 547};
inline constexpr message_id keepdata_no_variable{710, 548};
inline constexpr message_id add_ignored_with_unset{710, 549};
inline constexpr message_id dropdata_keep_ignored{710, 550};
inline constexpr message_id reducen_lowered{710, 551};
inline constexpr message_id search_comp_needs_data{710, 552};
inline constexpr message_id in_weight_with_termwgt{710, 553};
inline constexpr message_id in_weight_needs_release{710, 554};
inline constexpr message_id memory_exhausted{710, 800};
inline constexpr message_id term_table_memory{710, 802};
inline constexpr message_id no_stored_context{710, 804};
inline constexpr message_id hex_format_missing{710, 805};
inline constexpr message_id hex_informat_missing{710, 806};
inline constexpr message_id context_not_named{710, 807};
inline constexpr message_id context_name_not_released{710, 808};
inline constexpr message_id memloc_needed{710, 809};
inline constexpr message_id no_stored_context_to_release{710, 810};
inline constexpr message_id term_cannot_be_child{710, 811};
inline constexpr message_id missing_number{710, 816};
inline constexpr message_id not_whole_at_least_one{710, 817};
inline constexpr message_id missing_value_in_list{710, 818};
inline constexpr message_id value_not_whole_at_least_one{710, 819};
inline constexpr message_id number_too_large{710, 820};
inline constexpr message_id topnterms_needs_topics{710, 821};
inline constexpr message_id fold_in_failed{710, 822};
inline constexpr message_id count_not_positive{710, 824};
inline constexpr message_id variable_not_in_data_warning{710, 825};
inline constexpr message_id variable_not_in_data_set{710, 827};
inline constexpr message_id in_s_variable_unreadable{710, 828};
inline constexpr message_id context_kept_after_failure{710, 830};
inline constexpr message_id term_table_from_data{710, 831};
inline constexpr message_id sampling_memory{710, 832};
inline constexpr message_id term_number_out_of_range{710, 833};
inline constexpr message_id document_not_excluded{710, 834};
inline constexpr message_id document_number_out_of_range{710, 835};
inline constexpr message_id termwgt_needs_target{710, 836};
inline constexpr message_id initial_needs_data{710, 837};
inline constexpr message_id context_exists{710, 838};
inline constexpr message_id documents_sampled{710, 840};
inline constexpr message_id no_filter_level{710, 841};
inline constexpr message_id complement_ignored{710, 842};
inline constexpr message_id syndata_not_numeric{710, 843};
inline constexpr message_id seed_ignored_with_w{710, 844};
inline constexpr message_id no_singular_values{710, 846};
inline constexpr message_id k_differs_from_factors{710, 848};
inline constexpr message_id term_has_no_chain{710, 849};
inline constexpr message_id syndata_variable_unreadable{710, 850};
inline constexpr message_id term_not_removed_from_chain{710, 851};
inline constexpr message_id term_not_kept_or_dropped{710, 853};
inline constexpr message_id context_released{710, 855};
inline constexpr message_id phase_seconds{710, 856};
inline constexpr message_id not_whole_at_least_one_warning{710, 857};
inline constexpr message_id key_ispar_and_parent{710, 858};
inline constexpr message_id target_not_in_doc{710, 859};
inline constexpr message_id target_categories{710, 860};
inline constexpr message_id data_has_no_rows{710, 861};
inline constexpr message_id value_not_valid_zero_used{710, 862};
inline constexpr message_id missing_synonym_value{710, 863};
inline constexpr message_id term_filtered{710, 864};
inline constexpr message_id filter_with_select{710, 865};
inline constexpr message_id reducen_with_reducef{710, 866};
inline constexpr message_id fewer_terms_selected{710, 867};
inline constexpr message_id filter_reducen_selected{710, 868};
inline constexpr message_id matrix_too_small{710, 869};
inline constexpr message_id code_options_not_valid{710, 870};
inline constexpr message_id data_name_unreadable{710, 872};
inline constexpr message_id code_needs_projection{710, 873};
inline constexpr message_id code_needs_parser_options{710, 874};
inline constexpr message_id code_needs_factors{710, 871};
inline constexpr message_id no_terms_left{710, 875};
inline constexpr message_id term_not_in_projection{710, 876};
inline constexpr message_id text_not_parsed{710, 877};
inline constexpr message_id term_dropped_with_parent{710, 878};
inline constexpr message_id reindex_with_levels{710, 879};
inline constexpr message_id reindex_needs_out_key{710, 880};
inline constexpr message_id reindex_needs_release{710, 881};
inline constexpr message_id reindex_alone{710, 882};
inline constexpr message_id indocs_ignored{710, 884};
inline constexpr message_id term_lookup_not_written{710, 885};
inline constexpr message_id repeated_rows_dropped{710, 887};
inline constexpr message_id allterms_ignored{710, 888};
inline constexpr message_id context_holds_topics{710, 889};
inline constexpr message_id one_term_or_doc_list{710, 890};
inline constexpr message_id count_memory{710, 891};
inline constexpr message_id not_whole_warning{710, 892};
inline constexpr message_id filter_stack_full{710, 893};
inline constexpr message_id synonym_term_missing{710, 894};
inline constexpr message_id k_lowered_to_converged{710, 895};
inline constexpr message_id k_at_least_one{710, 896};
inline constexpr message_id svd_not_converged{710, 897};
inline constexpr message_id factors_negative{710, 898};
inline constexpr message_id key_above_table{710, 899};
inline constexpr message_id synonym_repeated{710, 951};
inline constexpr message_id synonym_repeated_for_roles{710, 952};
inline constexpr message_id characters_replaced{710, 953};
inline constexpr message_id file_not_read{710, 954};
inline constexpr message_id plugin_not_used{710, 955};
inline constexpr message_id parser_options_language{710, 956};
inline constexpr message_id text_not_transcoded{710, 957};
inline constexpr message_id multiword_terms_off{710, 958};
inline constexpr message_id document_file_not_opened{710, 959};
inline constexpr message_id further_files_not_reported{710, 960};
inline constexpr message_id chinese_stemming_off{710, 961};
inline constexpr message_id key_data_no_index{710, 962};
inline constexpr message_id parser_options_encoding{710, 963};
inline constexpr message_id syn_data_variables{710, 964};
inline constexpr message_id engine_error_text{710, 965};
inline constexpr message_id entity_rules_not_loaded{710, 966};
inline constexpr message_id start_term_twice{710, 967};
inline constexpr message_id retain_term_twice{710, 968};
inline constexpr message_id ignore_term_twice{710, 969};
inline constexpr message_id config_no_room_for_ignore{710, 970};
inline constexpr message_id lxscore_output_too_small{710, 975};
inline constexpr message_id data_not_opened{710, 976};
inline constexpr message_id projection_lacks_factor{710, 977};
inline constexpr message_id variable_wrong_type{710, 978};
inline constexpr message_id value_above_most{710, 979};
inline constexpr message_id parser_options_not_read{710, 980};
inline constexpr message_id index_not_installed{710, 981};
inline constexpr message_id query_not_run_because{710, 982};
// Catalog 678: the CODE statement.
inline constexpr message_id code_file_with_catalog{678, 21};
inline constexpr message_id code_format_not_numeric{678, 34};
inline constexpr message_id code_written_to_file{678, 37};
inline constexpr message_id code_written_to_catalog{678, 39};
// Catalog 175: catalog names.
inline constexpr message_id catalog_name_parts{175, 1};
inline constexpr message_id catalog_name_part_length{175, 2};
// Issued by the segmenter of the text front in TERMSIFT's catalog; the
// catalogs hold no text for them (the log shows their numbers).
inline constexpr message_id document_not_converted{842, 124};
inline constexpr message_id segmenter_dictionary_not_loaded{842, 126};
inline constexpr message_id document_characters_not_converted{842, 138};
inline constexpr message_id encoding_cannot_hold_language{842, 321};
}  // namespace msg

}  // namespace qel
