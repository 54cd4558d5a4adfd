// The statement tables of LXUTIL and the grammar built from them: the PROC
// LXUTIL statement, CONTROL (whose options go into the PROC record) and
// SYN, SELECT, FACTOR, OUTPUT, SCORE, WEIGHT, TOPIC, FILTER, CODE and
// SEARCH. Rules are written in table order, keyword by keyword, so the
// token and rule numbers follow the tables.
#include "lxutil_grammar.h"

#include <initializer_list>
#include <type_traits>
#include <utility>

#include "grammar_builder.h"
#include "lxutil.h"
#include "proc.h"

namespace lxutil {

// The fold applies the member pointers from left to right, so <&Run::syn, &syn_options::syn_ds>
// yields &r.syn.syn_ds. Each path becomes its own function, which lets a constant table hold the
// address of a field as a plain function pointer. The type is lost in the void*; the option's kind
// has to tell it.
template <auto... Path>
void* field_at(lxutil_run& r) {
  return &(r.*....*Path);
}

// Ties an option to its field and derives the kind from the field's type, so a table row cannot
// state a kind that contradicts the struct. The same number() row becomes integer on an int32_t
// member and real on a double.
template <auto... Path>
constexpr statement_option statement_option::to(double absent_value) const {
  using Field = std::remove_cvref_t<decltype((std::declval<lxutil_run&>().*....*Path))>;
  // Works on a copy, so the result is a new table entry and the helper's value stays as it was.
  statement_option o = *this;
  o.place = &field_at<Path...>;
  o.absent = absent_value;
  // The tables are constexpr, and a throw reached during constant evaluation stops the build. A
  // wrong pairing of option form and field type is therefore found by the compiler, not at run
  // time.
  auto need = [&](std::initializer_list<option_form> forms) {
    for (option_form f : forms)
      if (form == f) return;
    throw "the field does not fit the option";
  };
  if constexpr (std::is_same_v<Field, qel::ds_handle*>) {
    need({option_form::input_ds, option_form::output_ds});
    o.kind = field_kind::data_set;
  } else if constexpr (std::is_same_v<Field, text_ref>) {
    // A data set name can also be kept as text, which is why two forms are accepted here.
    need({option_form::text, option_form::ds_name});
    o.kind = field_kind::text;
  } else if constexpr (std::is_same_v<Field, number_list>) {
    need({option_form::list});
    o.kind = field_kind::list;
  } else if constexpr (std::is_same_v<Field, double>) {
    need({option_form::number});
    o.kind = field_kind::real;
  } else {
    // A member of a further type needs its own branch above; until it has one, this assertion
    // stops the build.
    static_assert(std::is_same_v<Field, int32_t>, "no field kind for this member");
    // An int32_t serves several forms, so the form has to decide the kind. The switch has no
    // default, which lets compilers warn when a new form is not handled.
    switch (form) {
      case option_form::flag:
      case option_form::flag_pair:
      case option_form::flag_eq:
      case option_form::unwritten:
        o.kind = field_kind::flag;
        break;
      case option_form::number:
      case option_form::choice:
        o.kind = field_kind::integer;
        break;
      case option_form::variable:
        o.kind = field_kind::variable;
        break;
      // The same form gives kind text on a text_ref member; on an int32_t there is no room for the
      // name itself.
      case option_form::ds_name:
        o.kind = field_kind::given;
        break;
      case option_form::input_ds:
      case option_form::output_ds:
      case option_form::text:
      case option_form::name:
      case option_form::list:
        throw "the field does not fit the option";
    }
  }
  return o;
}

// For fields that must keep their value when the statement does not mention the option. Flags are
// refused, since leaving one out already has a meaning of its own: off.
template <auto... Path>
constexpr statement_option statement_option::to_if_given() const {
  statement_option o = to<Path...>();
  if (o.kind == field_kind::flag) throw "a flag is never absent";
  o.only_given = true;
  return o;
}

namespace {

using keywords = std::array<const char*, 4>;
// Fills the high argument of the range action for options that state only a low bound.
constexpr uint16_t kNoHigh = 0xFFFF;

// The helpers fill form, keywords, slot, low, high and choices in this order. An option gets its
// field only through to() or to_if_given(); without either, the grammar accepts it but the row
// names no field.
constexpr statement_option in_ds(keywords k, uint16_t slot) {
  return {option_form::input_ds, k, slot, 0, 0, {}};
}
constexpr statement_option out_ds(keywords k, uint16_t slot) {
  return {option_form::output_ds, k, slot, 0, 0, {}};
}
constexpr statement_option flag(keywords k, uint16_t bit) {
  return {option_form::flag, k, bit, 0, 0, {}};
}
// The second bit travels in the low member, where option_rules picks it up again; this form has no
// range that could need it.
constexpr statement_option flag_pair(keywords k, uint16_t bit, uint16_t other_bit) {
  return {option_form::flag_pair, k, bit, other_bit, 0, {}};
}
// Written as the keyword and an equals sign with nothing after it, which alone sets the flag.
constexpr statement_option flag_eq(keywords k, uint16_t bit) {
  return {option_form::flag_eq, k, bit, 0, 0, {}};
}
// Has no keyword, so no rule is made and users cannot write it. The row only ties the bit to a
// field.
constexpr statement_option unwritten_flag(uint16_t bit) {
  return {option_form::unwritten, {}, bit, 0, 0, {}};
}
// Both bounds go into the rule of the option, so the range is tested while the statement is parsed
// and before the value is stored.
constexpr statement_option number(keywords k, uint16_t slot, uint16_t low, uint16_t high) {
  return {option_form::number, k, slot, low, high, {}};
}
constexpr statement_option text(keywords k, uint16_t slot) {
  return {option_form::text, k, slot, 0, 0, {}};
}
// The mode also travels in the low member and becomes the second argument of the store action.
constexpr statement_option name(keywords k, uint16_t slot, uint16_t mode) {
  return {option_form::name, k, slot, mode, 0, {}};
}
// Reads a data set token but stores it the way a quoted string is stored, instead of using the
// data set action of in_ds and out_ds.
constexpr statement_option ds_name(keywords k, uint16_t slot) {
  return {option_form::ds_name, k, slot, 0, 0, {}};
}
// The span only refers to the choices, so the array must outlive the table; the constexpr arrays
// in this namespace do.
constexpr statement_option choice(keywords k, uint16_t slot, std::span<const option_choice> c) {
  return {option_form::choice, k, slot, 0, 0, c};
}
// The slot must be below 32, the size of the table in which list_of keeps its nonterminals.
constexpr statement_option list(keywords k, uint16_t slot) {
  return {option_form::list, k, slot, 0, 0, {}};
}
constexpr statement_option variable(keywords k, uint16_t slot) {
  return {option_form::variable, k, slot, 0, 0, {}};
}

using Run = lxutil_run;

// CONTROL writes into this same record. The numbers here end at 11 and those of CONTROL run from
// 12 to 14, so a new option in either table must avoid the numbers of both.
constexpr statement_option kProcOptions[] = {
    in_ds({"KEY", "TERMS"}, 1).to_if_given<&Run::inputs, &input_tables::key_ds>(),
    in_ds({"DATA"}, 2).to<&Run::inputs, &input_tables::data_ds>(),
    in_ds({"DOC", "DOCUMENTS"}, 7).to<&Run::inputs, &input_tables::doc_ds>(),
    variable({"TARGET"}, 8).to_if_given<&Run::inputs, &input_tables::target_var>(),
    variable({"TEXT", "VAR", "VARIABLE"}, 9).to<&Run::inputs, &input_tables::text_var>(),
    in_ds({"CONFIG"}, 11).to<&Run::inputs, &input_tables::config_ds>(),
    flag({"TIME$"}, 10).to<&Run::inputs, &input_tables::time_phases>(),
};

// Read by the step itself (lxutil_main).
constexpr statement_option kControlOptions[] = {
    flag({"RELEASE"}, 12),
    text({"MEMLOC"}, 13),
    flag({"INITIAL", "INIT"}, 14),
};

// CHILDLIST and TERMLIST are two keywords of one row and fill the same slot.
constexpr statement_option kSynOptions[] = {
    in_ds({"SYNDATA"}, 1).to<&Run::syn, &syn_options::syn_ds>(),
    number({"PARENT", "PARENTID"}, 2, 0, kNoHigh).to<&Run::syn, &syn_options::syn_parent>(),
    list({"CHILDLIST", "TERMLIST"}, 3).to<&Run::syn, &syn_options::syn_children>(),
    flag({"UNSET"}, 4).to<&Run::syn, &syn_options::syn_unset>(),
    text({"PARENTTERM"}, 5).to<&Run::syn, &syn_options::syn_parent_term>(),
};

// The lower bounds differ on purpose of meaning: a count such as REDUCEN starts at 1, limits such
// as REDUCEW start at 0, and the percentage is held within 0 to 100.
constexpr statement_option kSelectOptions[] = {
    list({"KEEP", "KEEPLIST"}, 1).to<&Run::select, &select_options::keep_list>(),
    list({"DROP", "DROPLIST"}, 2).to<&Run::select, &select_options::drop_list>(),
    in_ds({"KEEPDATA"}, 3).to<&Run::select, &select_options::keep_ds>(),
    in_ds({"DROPDATA"}, 4).to<&Run::select, &select_options::drop_ds>(),
    number({"REDUCEW"}, 5, 0, kNoHigh).to<&Run::select, &select_options::select_reduce_w>(),
    number({"REDUCEF"}, 6, 0, kNoHigh).to<&Run::select, &select_options::select_reduce_f>(),
    number({"REDUCEN"}, 7, 1, kNoHigh).to<&Run::select, &select_options::select_reduce_n>(),
    number({"REDUCEP"}, 8, 0, 100).to<&Run::select, &select_options::select_reduce_p>(),
    number({"REDUCENSQR"}, 9, 1, kNoHigh).to<&Run::select, &select_options::select_reduce_nsqr>(),
};

// The number beside each name is what ends up in the method field, so code that reads the field
// depends on these values and not on the order of the rows.
constexpr option_choice kFactorTypes[] = {
    {"SVD", 1}, {"NMF", 2}, {"ZSVD", 3}, {"SPSVD", 4}, {"LAPLACIAN$", 5}};
// FACTOR passes 2 as the absent value of RES=, so leaving the option out equals RES=HIGH.
constexpr option_choice kResolutions[] = {{"LOW", 0}, {"MED", 1}, {"HIGH", 2}};

// The value in to() applies when the option is left out. SEED= accepts numbers from 0 up, so its
// absent value -1 can never be mistaken for a seed the user wrote.
constexpr statement_option kFactorOptions[] = {
    choice({"TYPE"}, 1, kFactorTypes).to<&Run::factors, &factor_options::method>(),
    number({"K"}, 2, 1, kNoHigh).to<&Run::factors, &factor_options::k>(),
    number({"P"}, 3, 4, kNoHigh).to<&Run::factors, &factor_options::p>(),
    number({"SVDTOL"}, 4, 0, kNoHigh).to<&Run::factors, &factor_options::svd_tol>(1e-6),
    number({"ITER"}, 5, 0, kNoHigh).to<&Run::factors, &factor_options::iter>(5),
    number({"SEED"}, 6, 0, kNoHigh).to<&Run::factors, &factor_options::seed>(-1),
    // W= names the term factors like SCORE IN_U=; a FACTOR statement
    // without it leaves what SCORE gave.
    in_ds({"W"}, 7).to_if_given<&Run::score, &score_options::u_in>(),
    out_ds({"OUT_U", "OUT_W", "OUT_TB"}, 8).to<&Run::factors, &factor_options::u_out>(),
    out_ds({"OUT_V", "OUT_H", "OUT_DB"}, 9).to<&Run::factors, &factor_options::v_out>(),
    out_ds({"S", "OUT_S"}, 10).to<&Run::factors, &factor_options::s_out>(),
    // ZEROTOL=: fold-in sums below it become 0 in the projection's factor
    // columns. By default only rounding noise (the bound the term factors'
    // fold-in uses): a larger bound drops the whole share of terms that occur
    // in few short documents, and those documents would no longer score as
    // their own rows of the document factors.
    number({"ZEROTOL"}, 11, 0, kNoHigh)
        .to<&Run::factors, &factor_options::zero_tol>(1.110223024625157e-14),
    choice({"RES"}, 12, kResolutions).to<&Run::factors, &factor_options::resolution>(2),
    flag({"ONKEY"}, 13).to<&Run::factors, &factor_options::on_key>(),
    flag({"ONDOC"}, 14).to<&Run::factors, &factor_options::on_doc>(),
    text({"PREFIX"}, 15).to<&Run::factors, &factor_options::prefix>(),
    flag({"CENTERDOCS$"}, 16).to<&Run::factors, &factor_options::center_docs>(),
    number({"SAMPLE"}, 17, 0, 1).to<&Run::factors, &factor_options::sample>(1.0),
};

constexpr option_choice kKeyFormats[] = {{"DEFAULT", 0}, {"SIMPLE", 1}, {"LXSCORE", 2}};

// Bit 12 has no keyword and stands last; the numbers need not follow the order of the rows.
constexpr statement_option kOutputOptions[] = {
    out_ds({"KEY"}, 1).to<&Run::outputs, &output_tables::key_out>(),
    out_ds({"OUT"}, 2).to<&Run::outputs, &output_tables::out>(),
    flag({"UNWEIGHTED"}, 3).to<&Run::outputs, &output_tables::unweighted>(),
    out_ds({"STOP", "STOPLIST"}, 4).to<&Run::outputs, &output_tables::stop_out>(),
    out_ds({"SYN", "SYNLIST", "SYNONYM"}, 5).to<&Run::outputs, &output_tables::syn_out>(),
    out_ds({"DOC", "DOCLIST"}, 6).to<&Run::outputs, &output_tables::doc_out>(),
    flag({"FILTERVAR$", "WRITETERMS"}, 7).to<&Run::outputs, &output_tables::filter_column>(),
    flag({"KEEPONLY"}, 8).to<&Run::outputs, &output_tables::keep_only>(),
    choice({"KEYFORMAT"}, 9, kKeyFormats).to<&Run::outputs, &output_tables::key_format>(),
    flag({"REINDEX"}, 10).to<&Run::outputs, &output_tables::reindex>(),
    out_ds({"TOPICS", "TOPIC"}, 11).to<&Run::outputs, &output_tables::topics_out>(),
    out_ds({"OUTCHILD"}, 13).to<&Run::outputs, &output_tables::outchild_out>(),
    unwritten_flag(12).to<&Run::outputs, &output_tables::term_text>(),
};

// The codes start at 1 here and in the list of activations, so 0 matches none of the names.
constexpr option_choice kDistances[] = {{"EUCLIDEAN", 1}, {"DIVERGENCE", 2}};
constexpr option_choice kActivations[] = {{"SIGMOID", 1}, {"TANH", 2}};

// NORMALL and SCALEALL name no field because they set the bits of two other rows: NORMALL sets 3
// and 4, exactly as NORMDOC and NORMWORD together would. If one of those bits is renumbered, the
// pair must change with it.
constexpr statement_option kScoreOptions[] = {
    flag({"TERMS"}, 1).to<&Run::score, &score_options::score_terms>(),
    flag({"DOCS"}, 2).to<&Run::score, &score_options::score_docs>(),
    flag({"NORMDOC", "NORMCOL"}, 3).to<&Run::score, &score_options::norm_doc>(),
    flag({"NORMWORD", "NORMTERM", "NORMROW"}, 4).to<&Run::score, &score_options::norm_word>(),
    flag_pair({"NORMALL"}, 3, 4),
    flag({"SCALEDOC", "SCALECOL"}, 5).to<&Run::score, &score_options::scale_doc>(),
    flag({"SCALEWORD", "SCALETERM", "SCALEROW"}, 6).to<&Run::score, &score_options::scale_word>(),
    flag_pair({"SCALEALL"}, 5, 6),
    in_ds({"IN_S"}, 7).to<&Run::score, &score_options::s_in>(),
    // Shared with FACTOR W=.
    in_ds({"IN_U", "IN_W", "IN_TB"}, 8).to_if_given<&Run::score, &score_options::u_in>(),
    in_ds({"IN_V", "IN_H", "IN_DB"}, 9).to<&Run::score, &score_options::v_in>(),
    choice({"DISTANCE$"}, 10, kDistances).to<&Run::score, &score_options::distance>(),
    choice({"ACT", "ACTIVATE", "ACTIVATION"}, 11, kActivations)
        .to<&Run::score, &score_options::activation>(),
};

// WEIGHT offers these as TERMWGT= or GLOBALWGT=, and both spellings store the same code.
constexpr option_choice kTermWeights[] = {{"NONE", 0},    {"NORMAL", 1}, {"GFIDF", 2}, {"IDF", 3},
                                          {"ENTROPY", 4}, {"MI", 5},     {"IG", 6},    {"CHI", 7}};
// BIN and BINARY share code 1, so later code cannot tell which one was written.
constexpr option_choice kCellWeights[] = {{"NONE", 0}, {"BIN", 1}, {"BINARY", 1}, {"LOG", 2}};

// These fields lie directly in lxutil_run, so each path has a single step.
constexpr statement_option kWeightOptions[] = {
    choice({"TERMWGT", "GLOBALWGT"}, 1, kTermWeights).to<&Run::term_weight>(),
    choice({"CELLWGT", "LOCALWGT"}, 2, kCellWeights).to<&Run::cell_weight>(),
    in_ds({"IN_WEIGHT"}, 3).to<&Run::weight_in>(),
};

// TOPIC gives 2 as the absent value, so without TOPNMETHOD= the method is LOGDOCSWGT.
constexpr option_choice kTopNMethods[] = {
    {"WGT", 0}, {"DOCSWGT", 1}, {"LOGDOCSWGT", 2}, {"SQRTDOCSWGT", 3}};

// TERM= is parsed and range-checked but tied to no field. The term list is stored only if given,
// so a TOPIC statement without it leaves the earlier list in place.
constexpr statement_option kTopicOptions[] = {
    flag({"ALLTERMS"}, 1).to<&Run::topics, &topic_options::all_terms>(),
    text({"NAME"}, 2).to<&Run::topics, &topic_options::topic_name>(),
    number({"TERM"}, 3, 0, kNoHigh),
    list({"CHILDLIST", "TERMLIST"}, 4).to_if_given<&Run::topics, &topic_options::topic_terms>(),
    in_ds({"TOPICDATA"}, 5).to<&Run::topics, &topic_options::topic_ds>(),
    flag_eq({"ADDTAGS"}, 6).to<&Run::topics, &topic_options::add_tags>(),
    number({"TOPNTERMS"}, 7, 1, kNoHigh).to<&Run::topics, &topic_options::top_n_terms>(),
    choice({"TOPNMETHOD"}, 8, kTopNMethods).to<&Run::topics, &topic_options::top_n_method>(2),
    number({"MAXTOPICS"}, 9, 1, kNoHigh).to<&Run::topics, &topic_options::max_topics>(1000),
    number({"STARTNUM"}, 10, 1, kNoHigh).to<&Run::topics, &topic_options::start_num>(1),
    flag({"NOSCALE"}, 11).to<&Run::topics, &topic_options::no_scale>(),
};

// These fields steer the filter functions of the module. REDUCEP= is bounded by 100 because
// lxutil_filter_percent takes it as a share of the included documents. TERMS is also a PROC
// option; that causes no clash, since each statement has its own option nonterminal.
constexpr statement_option kFilterOptions[] = {
    in_ds({"TERMDATA"}, 1).to<&Run::filter, &filter_options::term_filter_ds>(),
    in_ds({"DOCDATA"}, 2).to<&Run::filter, &filter_options::doc_filter_ds>(),
    flag({"COMP", "COMPLEMENT"}, 3).to<&Run::filter, &filter_options::complement>(),
    flag({"UNDO"}, 4).to<&Run::filter, &filter_options::undo_filter>(),
    flag({"UNDOALL"}, 5).to<&Run::filter, &filter_options::undo_all_filters>(),
    list({"TERMLIST", "TERMS"}, 6).to<&Run::filter, &filter_options::term_filter_list>(),
    list({"DOCLIST", "DOCS"}, 7).to<&Run::filter, &filter_options::doc_filter_list>(),
    number({"REDUCEW"}, 8, 0, kNoHigh).to<&Run::filter, &filter_options::filter_reduce_w>(),
    number({"REDUCEF"}, 9, 0, kNoHigh).to<&Run::filter, &filter_options::filter_reduce_f>(),
    number({"REDUCEN"}, 10, 0, kNoHigh).to<&Run::filter, &filter_options::filter_reduce_n>(),
    number({"REDUCEP"}, 11, 0, 100).to<&Run::filter, &filter_options::filter_reduce_p>(),
    flag({"INDOCS"}, 12).to<&Run::filter, &filter_options::in_docs>(),
};

// AUTO has code 0; the row that uses this list names no field.
constexpr option_choice kLookups[] = {{"AUTO", 0},    {"SELECT", 1}, {"LINEAR", 2},
                                      {"LINFREQ", 3}, {"BINARY", 4}, {"BINFREQ", 5}};

// FILE and FORMAT have two rows each, one for a quoted string and one for a bare name, and both
// forms fill the same slot. LS$ likewise shares slot 14 with LINESIZE and repeats its range, so
// the two must be changed together. Flags such as RESIDUALS and NORESIDUALS have separate bits, so
// it stays visible whether either was written.
constexpr statement_option kCodeOptions[] = {
    text({"FILE"}, 11).to<&Run::code, &code_output_context::file>(),
    name({"FILE"}, 11, 2),
    ds_name({"METABASE", "CATALOG", "CAT", "C"}, 12)
        .to<&Run::code, &code_output_context::catalog>(),
    text({"FORMAT"}, 13).to<&Run::code, &code_output_context::format>(),
    name({"FORMAT"}, 13, 5),
    number({"LINESIZE"}, 14, 64, 254).to<&Run::code, &code_output_context::line_size>(78),
    number({"LS$"}, 14, 64, 254),
    choice({"LOOKUP", "LOOK"}, 15, kLookups),
    name({"GROUP"}, 17, 5),
    flag({"RESIDUALS", "RES", "RESIDUAL"}, 11),
    flag({"NORESIDUALS", "NORES", "NORESIDUAL"}, 12),
    flag({"ERRORS", "ERR", "ERROR"}, 13),
    flag({"NOERRORS", "NOERR", "NOERROR"}, 14),
    flag({"DUMMIES", "DUM", "DUMMY"}, 15),
    flag({"NODUMMIES", "NODUM", "NODUMMY"}, 16),
    flag({"PMML$", "XML"}, 17).to<&Run::code, &code_output_context::xml>(),
};

// TO= accepts numbers from 1 up, so the absent value -1 marks an open end that no user can enter.
// FROM$ falls back to 1, the first result.
constexpr statement_option kSearchOptions[] = {
    text({"SSEARCH"}, 1).to<&Run::search, &search_options::simple_query>(),
    text({"RESOURCES$"}, 2).to<&Run::search, &search_options::resources_path>(),
    number({"FROM$"}, 4, 1, kNoHigh).to<&Run::search, &search_options::first_result>(1),
    number({"TO"}, 5, 1, kNoHigh).to<&Run::search, &search_options::last_result>(-1),
    text({"INDEXPATH"}, 6).to<&Run::search, &search_options::index_path>(),
    text({"STOBSEARCH"}, 7).to<&Run::search, &search_options::stob_query>(),
    text({"BSEARCH"}, 8).to<&Run::search, &search_options::boolean_query>(),
    flag({"NOSNIPPET$"}, 10).to<&Run::search, &search_options::no_snippet>(),
    number({"WCOS$"}, 11, 0, kNoHigh).to<&Run::search, &search_options::w_cos>(),
    number({"WPROX$"}, 12, 0, kNoHigh).to<&Run::search, &search_options::w_prox>(),
    number({"WPOS$"}, 13, 0, kNoHigh).to<&Run::search, &search_options::w_pos>(),
    number({"WDENS$"}, 14, 0, kNoHigh).to<&Run::search, &search_options::w_dens>(),
    number({"WFRESH$"}, 15, 0, kNoHigh).to<&Run::search, &search_options::w_fresh>(),
    flag({"BUILD$"}, 16).to<&Run::search, &search_options::build_index>(),
    text({"INDEXNAME"}, 18).to<&Run::search, &search_options::index_name>(),
    text({"LANGUAGE", "LANG"}, 19).to<&Run::search, &search_options::index_language>(),
    in_ds({"QUERYDATA"}, 20).to<&Run::search, &search_options::query_ds>(),
    flag({"LOAD"}, 21).to<&Run::search, &search_options::load_index>(),
    flag({"UNDO"}, 22).to<&Run::search, &search_options::undo_search>(),
    flag({"UNDOALL"}, 23).to<&Run::search, &search_options::undo_all_searches>(),
    flag({"COMP"}, 24).to<&Run::search, &search_options::complement_search>(),
    unwritten_flag(17).to<&Run::search, &search_options::flag17>(),
};

// Each row holds keyword, record size, statement code and options. No option number may exceed the
// record size: SELECT uses 9 of 9 and SEARCH 24 of 24, so one more option there needs a larger
// record. CONTROL has size 0 because it opens no record of its own. The first two rows carry -1 in
// place of a statement code.
constexpr statement_form kStatements[] = {
    {"LXUTIL", 16, -1, kProcOptions},
    {"CONTROL", 0, -1, kControlOptions},
    {"SYN", 6, kStmtSyn, kSynOptions},
    {"SELECT", 9, kStmtSelect, kSelectOptions},
    {"FACTOR", 17, kStmtFactor, kFactorOptions},
    {"OUTPUT", 16, kStmtOutput, kOutputOptions},
    {"SCORE", 12, kStmtScore, kScoreOptions},
    {"WEIGHT", 3, kStmtWeight, kWeightOptions},
    {"TOPIC", 13, kStmtTopic, kTopicOptions},
    {"FILTER", 13, kStmtFilter, kFilterOptions},
    {"CODE", 20, kStmtCode, kCodeOptions},
    {"SEARCH", 24, kStmtSearch, kSearchOptions},
};

// ---------------------------------------------------------------- grammar
constexpr const char* kGenericTokens[] = {
    "ENDJB",     "NAMEX", "QS",        "INT",       "NBR",       "COMPOUND",
    "FMT",       "DATE",  "TIME",      "DATETIME",  "MISSING",   "VLITERAL",
    "CATNAME",   "QELDS", "RESERVED1", "RESERVED2", "RESERVED3", "RESERVED4",
    "RESERVED5", "(",     ")",         "/",         "="};
// Must equal the number of entries in kGenericTokens, as build passes it to the builder
// separately. Adding a token there means raising this too.
constexpr int kGeneric = 23;
constexpr uint16_t kFirstNt = 400;

// The builder is kept after the grammar is finished, because lxutil_token_count still asks it for
// the number of tokens.
qelmod::grammar_builder g_b(kFirstNt);
qel::grammar_block g_template;
bool g_built = false;

using item = qelmod::grammar_builder::item;
// Short names for the table code below: T is a token, N a nonterminal, A an action with its
// arguments, and R writes one rule.
item T(const char* token) { return g_b.T(token); }
item N(int n) { return g_b.N(n); }
item A(uint16_t kind, std::initializer_list<uint16_t> args) { return g_b.A(kind, args); }
void R(int lhs, std::initializer_list<item> items) { g_b.R(lhs, items); }
int new_nt() { return g_b.nonterminal(); }

// A statement: keyword, record of `slots` (0: the PROC record), options.
int statement(int stmt_nt, const char* kw, uint16_t slots) {
  // Creates two nonterminals, one for the option sequence and one for a single option. The latter
  // is returned still without rules; option_rules must fill it, otherwise the statement could be
  // written only without options.
  int opts = new_nt();
  int opt = new_nt();
  // The record action stands right after the keyword and ahead of the options, so a record is in
  // place when the first option stores its value.
  if (slots)
    R(stmt_nt, {T(kw), A(qel::kActBegin, {slots}), N(opts)});
  else
    R(stmt_nt, {T(kw), A(qel::kActProcRecord, {}), N(opts)});
  // The sequence calls itself, which permits options in any order and number. The empty rule after
  // it ends the sequence and also allows a statement with no options.
  R(opts, {N(opt), N(opts)});
  R(opts, {});
  return opt;
}

// The list nonterminal of a slot, made at its first use.
int g_list_nt[32];
// The nonterminal is found by slot number alone, without regard to the statement. That works
// because its rules name nothing but the slot, so two statements with a list in the same slot
// could share it. Within a row, CHILDLIST and TERMLIST share one as well.
int list_of(uint16_t slot) {
  if (g_list_nt[slot] < 0) {
    // The number is recorded before the rules are written, since the first rule refers to the list
    // itself. The second rule ends the list and makes at least one number necessary; an empty list
    // does not parse.
    int l = g_list_nt[slot] = new_nt();
    R(l, {T("NBR"), A(qel::kActAppendNumber, {slot}), N(l)});
    R(l, {T("NBR"), A(qel::kActAppendNumber, {slot})});
  }
  return g_list_nt[slot];
}

// The rules of one option, keyword by keyword.
void option_rules(int nt, const statement_option& o) {
  // Every spelling gets a full set of rules of its own. IN_U, IN_W and IN_TB, for example, make
  // three rules with the same action on slot 8.
  const uint16_t slot = o.slot;
  for (const char* kw : o.keywords) {
    // Unused places at the end of the keyword array are null, so keywords must fill it from the
    // front without a gap.
    if (!kw) break;
    switch (o.form) {
      case option_form::input_ds:
        // The second argument tells the two directions apart: 1 for an input data set, 2 for an
        // output.
        R(nt, {T(kw), T("="), T("QELDS"), A(qel::kActDataSet, {slot, 1})});
        break;
      case option_form::output_ds:
        R(nt, {T(kw), T("="), T("QELDS"), A(qel::kActDataSet, {slot, 2})});
        break;
      case option_form::flag:
        R(nt, {T(kw), A(qel::kActFlag, {slot})});
        break;
      case option_form::flag_pair:
        R(nt, {T(kw), A(qel::kActFlag, {slot}), A(qel::kActFlag, {o.low})});
        break;
      case option_form::flag_eq:
        R(nt, {T(kw), T("="), A(qel::kActFlag, {slot})});
        break;
      case option_form::number:
        // The range action precedes the store action and has to stay there, so that a value is
        // tested before it reaches the record.
        R(nt, {T(kw), T("="), T("NBR"), A(qel::kActRange, {o.low, o.high}),
               A(qel::kActStore, {slot, 1})});
        break;
      case option_form::text:
        R(nt, {T(kw), T("="), T("QS"), A(qel::kActStore, {slot, 5})});
        break;
      case option_form::name:
        R(nt, {T(kw), T("="), T("NAMEX"), A(qel::kActStore, {slot, o.low})});
        break;
      case option_form::ds_name:
        R(nt, {T(kw), T("="), T("QELDS"), A(qel::kActStore, {slot, 5})});
        break;
      case option_form::choice:
        // Each name becomes a token with a rule of its own, and the rule stores the code. TYPE=NMF
        // puts 2 into slot 1, and a name outside the list matches no rule. ACT= with three
        // keywords and two names makes six rules.
        for (const option_choice& c : o.choices)
          R(nt, {T(kw), T("="), T(c.name), A(qel::kActConstant, {slot, c.value})});
        break;
      case option_form::list:
        R(nt, {T(kw), T("="), N(list_of(slot))});
        break;
      case option_form::variable:
        R(nt, {T(kw), T("="), T("NAMEX"), A(qel::kActVariableOf, {slot, 7})});
        break;
      // Such rows have no keywords, so the loop ends before it gets here; the case keeps the
      // switch complete.
      case option_form::unwritten:
        break;
    }
  }
}

// Runs once and in a fixed order: generic tokens first, then the statement nonterminal, then the
// tables row by row. Numbers are handed out as things are first used, so moving a row changes the
// numbers of everything after it.
void build() {
  // Must come before any list option is handled, because list_of takes a negative entry as "not
  // made yet" and static storage starts at 0.
  for (int& x : g_list_nt) x = -1;
  for (const char* token : kGenericTokens) g_b.token(token);
  int stmt = new_nt();  // nonterminal 0: a statement
  for (const statement_form& s : kStatements) {
    int opt = statement(stmt, s.keyword, s.slots);
    for (const statement_option& o : s.options) option_rules(opt, o);
  }
  // The counts are taken here because only after the last table row are rules, nonterminals and
  // actions complete.
  const uint16_t sizes[3] = {static_cast<uint16_t>(g_b.rules()),
                             static_cast<uint16_t>(g_b.nonterminals()),
                             static_cast<uint16_t>(g_b.actions())};
  g_b.finish(g_template, static_cast<uint16_t>(g_b.rules()), sizes, kGeneric);
  g_built = true;
}

}  // namespace

// Gives access to the same table the grammar was built from, so slot numbers and field places come
// from one source.
std::span<const statement_form> lxutil_statement_forms() { return kStatements; }

// Builds the grammar at the first call and returns the same block afterwards.
const qel::grammar_block& lxutil_grammar_template() {
  if (!g_built) build();
  return g_template;
}

// Hands out a copy made from the template, so the template itself remains for the next request.
qel::grammar_block* lxutil_grammar_block() {
  return qelmod::grammar_block_copy(lxutil_grammar_template());
}

// The first call is there for its effect: it makes sure the grammar is built, because before that
// the builder has no tokens from the tables to count.
int lxutil_token_count() {
  lxutil_grammar_template();
  return g_b.tokens();
}

}  // namespace lxutil
