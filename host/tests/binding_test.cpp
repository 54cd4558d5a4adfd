// The module binding: the descriptor and entry record of a real module
// library, its vector, hooks, used flags and the host's traps.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "job.h"
#include "module_loader.h"
#include "qel_abi.h"
#include "test_support.h"

extern char** environ;

namespace {

#ifdef QEL_TEST_MODULE_DIR

struct module_fixture : ::testing::Test {
  qeltest::quiet_session s;
  qel::loaded_module* m = nullptr;
  void SetUp() override {
    s.module_dir = QEL_TEST_MODULE_DIR;
    m = s.load_module("qeltstmd");
    ASSERT_TRUE(m) << s.all_lines();
  }
};

TEST_F(module_fixture, DescriptorBytes) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(m->image);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 23),
            std::string("QEL_Image_Information=\0", 23));
  uint32_t magic, format;
  memcpy(&magic, p + 24, 4);
  memcpy(&format, p + 28, 4);
  EXPECT_EQ(magic, 0xB0BDEBEDu);
  EXPECT_EQ(format, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 32), 6), std::string("9.02\0\0", 6));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 38), 7), "9.02M0P");
  uint64_t entries;
  memcpy(&entries, p + 88, 8);
  EXPECT_EQ(entries, reinterpret_cast<uint64_t>(p + 112));
  EXPECT_STREQ(reinterpret_cast<const char*>(p + 104), "001");
  uint64_t list[2];
  memcpy(list, p + 112, 16);
  EXPECT_NE(list[0], 0u);
  EXPECT_EQ(list[1], 0u);
  uint64_t notice;
  memcpy(&notice, p + 96, 8);
  EXPECT_GT(strlen(reinterpret_cast<const char*>(notice)), 0u);

  const uint8_t* e = reinterpret_cast<const uint8_t*>(list[0]);
  auto u16 = [&](int off) {
    uint16_t v;
    memcpy(&v, e + off, 2);
    return v;
  };
  auto u32 = [&](int off) {
    uint32_t v;
    memcpy(&v, e + off, 4);
    return v;
  };
  EXPECT_EQ(u16(0), 0);
  EXPECT_EQ(u16(2), 0xFFFF);
  EXPECT_EQ(u32(4), 0x400u);
  EXPECT_EQ(u32(8), 0x400u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + 12), 8), "qeltstmd");
  EXPECT_EQ(u32(32), 3u);
  EXPECT_EQ(u32(36), 9683u);
  EXPECT_EQ(u32(40), 0x00020529u);
  EXPECT_EQ(u32(44), 15u);
  EXPECT_EQ(u32(72), 3u);
  // Hooks: the first and third return 1; the second is the host's 1/2.
  using hook = int64_t (*)();
  EXPECT_EQ(reinterpret_cast<hook>(m->entry->hook1)(), 1);
  EXPECT_EQ(reinterpret_cast<hook>(m->entry->hook3)(), 1);
  m->used[1] = 0;
  EXPECT_EQ(reinterpret_cast<hook>(m->entry->hook2)(), 1);
  EXPECT_EQ(m->used[1], 1);  // the stub marked extension 1 used
}

uint64_t other_hook2() { return 77; }

TEST_F(module_fixture, SecondMcnMainKeepsTheSecondVector) {
  auto mcn = reinterpret_cast<qel::mcn_main_fn>(dlsym(m->dl, "mcn_main"));
  ASSERT_TRUE(mcn);
  qel::loaded_module other;
  qel::build_vector(s, other);
  other.tables[1][2] = reinterpret_cast<void*>(&other_hook2);  // extension 1 is the second table
  qel::image_information* again = mcn(other.words, nullptr);
  EXPECT_EQ(again, m->image);
  using hook = int64_t (*)();
  EXPECT_EQ(reinterpret_cast<hook>(m->entry->hook2)(), 77);
  EXPECT_EQ(other.used[1], 1);
  mcn(m->words, nullptr);  // back to the session's vector
  EXPECT_EQ(reinterpret_cast<hook>(m->entry->hook2)(), 1);
}

TEST_F(module_fixture, UnknownSlotIsALoudError) {
  void** tables = reinterpret_cast<void**>(m->words[qel::kWordExtensionTables]);
  using fn = uint64_t (*)();
  uint64_t before = s.unknown_service_calls;
  uint64_t rc = reinterpret_cast<fn>(reinterpret_cast<void**>(tables[30])[5])();
  EXPECT_EQ(rc, qel::kRcUnsupported);
  EXPECT_EQ(s.unknown_service_calls, before + 1);
  EXPECT_TRUE(s.has_line("Host service 30/5 is not available.")) << s.all_lines();
  rc = reinterpret_cast<fn>(reinterpret_cast<void**>(tables[205])[31])();
  EXPECT_TRUE(s.has_line("Host service 205/31 is not available."));
}

template <typename Fn>
Fn svc(qel::loaded_module* m, int e, int sl) {
  void** tables = reinterpret_cast<void**>(m->words[qel::kWordExtensionTables]);
  return reinterpret_cast<Fn>(reinterpret_cast<void**>(tables[e])[sl]);
}

// The output services of the whole-row tests: a layout's begin, add and
// finish, a value's set, a row's write, and the whole-row write.
struct row_services {
  uint32_t (*begin)(qel::ds_handle*, uint32_t, uint32_t, qel::ds_handle**);
  uint32_t (*add)(qel::ds_handle*, const qel::column_desc*, uint32_t);
  uint32_t (*finish)(qel::ds_handle*);
  uint32_t (*set)(qel::ds_handle*, uint32_t, const void*, uint32_t);
  uint32_t (*write)(qel::ds_handle*);
  uint32_t (*whole)(qel::ds_handle*, uint32_t, const double*, const char* const*, const uint32_t*);
};

row_services row_services_of(qel::loaded_module* m) {
  row_services r{};
  r.begin = svc<decltype(r.begin)>(m, 203, 71);
  r.add = svc<decltype(r.add)>(m, 203, 69);
  r.finish = svc<decltype(r.finish)>(m, 203, 70);
  r.set = svc<decltype(r.set)>(m, 203, 24);
  r.write = svc<decltype(r.write)>(m, 203, 10);
  r.whole =
      svc<decltype(r.whole)>(m, qel::svc::write_values.extension, qel::svc::write_values.slot);
  return r;
}

// Lays out the columns a (number), t (text of text_width bytes) and b
// (number) of an output through the services.
void lay_out_a_t_b(const row_services& r, qel::ds_handle* out, uint32_t text_width) {
  qel::ds_handle* layout = nullptr;
  ASSERT_EQ(r.begin(out, 3, 0, &layout), 0u);
  const std::pair<const char*, uint32_t> columns[] = {{"a", 1}, {"t", 2}, {"b", 1}};
  uint32_t offset = 0;
  for (const auto& column : columns) {
    qel::column_desc c{};
    c.name = column.first;
    c.name_length = 1;
    c.type = column.second;
    c.length = column.second == 1 ? 8 : text_width;
    ASSERT_EQ(r.add(layout, &c, offset), 0u);
    offset += c.length;
  }
  ASSERT_EQ(r.finish(layout), 0u);
}

TEST_F(module_fixture, HostServicesThroughTheVector) {
  // Environment values: overrides, then the process environment.
  s.set_env_override("MV_TAGGER", "/res/tagger.bin");
  char buf[64];
  uint32_t len = 0;
  auto env = svc<uint32_t (*)(const char*, uint32_t, char*, uint32_t, uint32_t*)>(m, 0, 316);
  ASSERT_EQ(env("MV_TAGGER", 9, nullptr, 0, &len), 0u);  // a length query
  EXPECT_EQ(len, 15u);
  ASSERT_EQ(env("MV_TAGGER", 9, buf, sizeof buf, &len), 0u);
  EXPECT_EQ(std::string(buf, len), "/res/tagger.bin");
  EXPECT_NE(env("QEL_NO_SUCH_VARIABLE_X", 22, buf, sizeof buf, &len), 0u);
  // Case conversion in place.
  char t[] = "MiXed";
  svc<void (*)(char*, uint32_t)>(m, 0, 330)(t, 5);
  EXPECT_STREQ(t, "mixed");
  svc<void (*)(char*, uint32_t)>(m, 0, 331)(t, 3);
  EXPECT_STREQ(t, "MIXed");
  // Compare and format.
  EXPECT_EQ(svc<int32_t (*)(const void*, const void*, uint64_t)>(m, 1, 44)("abc", "abd", 2), 0);
  EXPECT_NE(svc<int32_t (*)(const void*, const void*, uint64_t)>(m, 1, 44)("abc", "abd", 3), 0);
  EXPECT_EQ(svc<int (*)(char*, size_t, const char*, ...)>(m, 1, 47)(buf, 6, "%s-%d", "abc", 12345),
            5);
  EXPECT_STREQ(buf, "abc-1");
  // Encoding names.
  char field[16];
  len = 16;
  ASSERT_EQ(svc<uint32_t (*)(int32_t, uint32_t, char*, uint32_t*)>(m, 21, 7)(2, 2, field, &len),
            0u);
  EXPECT_EQ(std::string(field, len), "cp_1252");
  // File references: assign, test, path, free.
  char ref[8];
  auto assign =
      svc<uint32_t (*)(char*, void*, const char*, const char*, uint32_t, uint32_t)>(m, 30, 197);
  ASSERT_EQ(assign(ref, nullptr, "        ", "/tmp/x.txt", 10, 0), 0u);
  EXPECT_EQ(svc<uint32_t (*)(const char*, void*)>(m, 30, 200)(ref, nullptr), 1u);
  struct {
    const char* path;
    uint32_t length;
  } pp{};
  ASSERT_EQ(svc<uint32_t (*)(uint64_t, const char*, void*, uint32_t, uint64_t, void*)>(m, 30, 204)(
                0, ref, nullptr, 31, 0, &pp),
            0u);
  EXPECT_EQ(std::string(pp.path, pp.length), "/tmp/x.txt");
  EXPECT_EQ(svc<uint32_t (*)(const char*, void*)>(m, 30, 198)(ref, nullptr), 0u);
  EXPECT_EQ(svc<uint32_t (*)(const char*, void*)>(m, 30, 200)(ref, nullptr), 0u);
  // Messages by catalog and number, and the text of a code.
  svc<void (*)(uint32_t, uint32_t, ...)>(m, 30, 70)(842u, 119u, 6, "klingo");
  EXPECT_TRUE(s.has_line("ERROR: The language klingo is not supported.")) << s.all_lines();
  ASSERT_FALSE(s.log.messages().empty());
  EXPECT_EQ(s.log.messages().back().catalog, 842u);
  EXPECT_EQ(s.log.messages().back().number, 119u);
  char text[1024];
  uint32_t n = svc<uint32_t (*)(void*, char*, uint32_t, uint32_t, uint64_t, uint64_t)>(m, 30, 104)(
      nullptr, text, 1012, sizeof text, 0, 0);
  EXPECT_GT(n, 0u);
  // The services record: extensions by UTF-16 name, the session encoding.
  auto* services = reinterpret_cast<qel::services_record*>(m->words[qel::kWordServices]);
  auto load = reinterpret_cast<qel::slot_object* (*)(qel::services_record*, const char16_t*,
                                                     uint32_t, uint64_t)>(
      services->slots[qel::kServiceLoadExtension]);
  qel::slot_object* bt = load(services, u"hqbplus", 7, 0);
  ASSERT_TRUE(bt);
  reinterpret_cast<uint32_t (*)(qel::slot_object*, uint64_t, uint64_t, uint64_t)>(bt->slots[2])(
      bt, 0, 0, 0);
  EXPECT_EQ(load(services, u"nosuch", 6, 0), nullptr);
  auto option =
      reinterpret_cast<int64_t (*)(qel::services_record*, const char16_t*, uint32_t, uint32_t)>(
          services->slots[qel::kServiceSessionOption]);
  EXPECT_EQ(option(services, u"HQNLS.ZQV_SESSION_CEI", 21, 3), 1);
  // The missing value in the host record.
  auto* rec = reinterpret_cast<qel::host_record*>(m->words[qel::kWordHostRecord]);
  uint64_t bits;
  memcpy(&bits, &rec->missing, 8);
  EXPECT_EQ(bits, qel::kMissingBits);
  EXPECT_EQ(s.unknown_service_calls, 0u);
}

// A character value read padded to the width the module asks for (203/20)
// and by its own length (203/23), over rows written by the host, one that
// another program stored with trailing blanks and one longer than the
// variable's width.
TEST_F(module_fixture, CharacterValuesPaddedAndByTheirLength) {
  qeltest::temp_dir dir;
  const std::string path = dir.file("lib.db");
  std::string err;
  ASSERT_TRUE(s.store.assign("mine", path, &err)) << err;
  ASSERT_TRUE(s.store.begin_step(&err)) << err;
  {
    auto w = s.store.create(qeltest::ds("mine.docs"), {{"n", 1, 8}, {"text", 2, 12}}, &err);
    ASSERT_TRUE(w) << err;
    for (const char* t : {"abc", "", "twelve bytes", "h\xC3\xA9 x"}) {
      w->set_number(0, 1);
      w->set_text(1, t);
      ASSERT_TRUE(w->write_row(&err)) << err;
    }
  }
  ASSERT_TRUE(s.store.commit_step(&err)) << err;
  qeltest::sql(path, "INSERT INTO DOCS VALUES(2, 'ends in  '), (3, 'longer than twelve')");
  // Each row's value as a module sees it at the width, without the padding.
  const std::vector<std::string> rows = {"abc",         "",          "twelve bytes",
                                         "h\xC3\xA9 x", "ends in  ", "longer than "};

  auto padded = svc<uint32_t (*)(qel::ds_handle*, int32_t, uint32_t, char*)>(m, 203, 20);
  auto by_length =
      svc<uint32_t (*)(qel::ds_handle*, int32_t, uint32_t, char*, uint32_t*)>(m, 203, 23);
  qel::step st;
  st.procedure = "READ";
  s.begin_host_step(&st);
  qel::open_dataset* d = s.open_input(qeltest::ds("mine.docs"));
  ASSERT_TRUE(d) << s.all_lines();
  qel::ds_handle* h = &d->h;
  char buf[20];
  uint32_t len = 99;
  EXPECT_EQ(by_length(h, 2, 12, buf, &len), qel::kRcNoMoreRows);  // before the first read
  for (const std::string& value : rows) {
    qel::read_request req{h, 11, 0x40};
    ASSERT_EQ(h->read(&req), 0u) << value;
    // Padded to the width, and to a shorter length the value is cut to.
    memset(buf, '#', sizeof buf);
    ASSERT_EQ(padded(h, 2, 12, buf), 0u);
    EXPECT_EQ(std::string(buf, 13), value + std::string(12 - value.size(), ' ') + "#");
    ASSERT_EQ(padded(h, 2, 4, buf), 0u);
    EXPECT_EQ(std::string(buf, 4), (value + "    ").substr(0, 4));
    // By its length: the value's bytes only, nothing written past them.
    memset(buf, '#', sizeof buf);
    ASSERT_EQ(by_length(h, 2, 12, buf, &len), 0u);
    EXPECT_EQ(std::string(buf, len), value);
    EXPECT_EQ(buf[len], '#');
    ASSERT_EQ(by_length(h, 2, 4, buf, &len), 0u);
    EXPECT_EQ(std::string(buf, len), value.substr(0, 4));
    // Only a character variable of the data set, into a place to put it.
    EXPECT_EQ(by_length(h, 1, 12, buf, &len), qel::kRcBadArgument);
    EXPECT_EQ(by_length(h, 3, 12, buf, &len), qel::kRcNoVariable);
    EXPECT_EQ(by_length(h, 2, 12, buf, nullptr), qel::kRcBadArgument);
  }
  qel::read_request req{h, 11, 0x40};
  EXPECT_EQ(h->read(&req) & qel::kEndMask, qel::kRcEndOfData);
  EXPECT_EQ(by_length(h, 2, 12, buf, &len), qel::kRcNoMoreRows);
  EXPECT_EQ(s.end_host_step(&st, true, "READ", 0, "MINE.DOCS"), 0u) << s.all_lines();
}

TEST_F(module_fixture, PoolsZeroFillAndCountLeaks) {
  auto* p = reinterpret_cast<qel::pool*>(m->words[qel::kWordPool]);
  s.pool().begin_step();
  auto* z = static_cast<unsigned char*>(p->ops->alloc(p, 4096, 0x2002));
  ASSERT_TRUE(z);
  bool zero = true;
  for (int i = 0; i < 4096; ++i) zero &= z[i] == 0;
  EXPECT_TRUE(zero);
  void* state = p->ops->alloc(p, 320, 0x3006);  // owned by the step context
  void* kept = p->ops->alloc(p, 100, 0x2000);
  p->ops->free(p, z, 4096, 0);
  (void)state;
  uint64_t bytes = 0;
  EXPECT_EQ(s.pool().end_step(&bytes), 1u);  // only `kept` is a leak
  EXPECT_EQ(bytes, 100u);
  EXPECT_EQ(s.pool().live_blocks(), 1u);
  p->ops->free(p, kept, 0, 4);
  EXPECT_EQ(s.pool().live_blocks(), 0u);
  int local;
  p->ops->free(p, &local, 0, 0);  // not a block of this pool: counted, not freed
  EXPECT_EQ(s.pool().bad_frees(), 1u);
}

uint64_t override_hook2() { return 99; }

TEST(Modules, PerModuleServiceOverride) {
  qeltest::quiet_session s;
  s.module_dir = QEL_TEST_MODULE_DIR;
  s.set_module_service("qeltstmd", 1, 2, reinterpret_cast<void*>(&override_hook2));
  qel::loaded_module* m = s.load_module("qeltstmd");
  ASSERT_TRUE(m);
  EXPECT_EQ(reinterpret_cast<int64_t (*)()>(m->entry->hook2)(), 99);
  qel::loaded_module other;
  other.name = "other";
  qel::build_vector(s, other);
  EXPECT_NE(other.tables[1][2], reinterpret_cast<void*>(&override_hook2));
}

TEST(Descriptor, ChecksRefuseBadDescriptors) {
  qel::image_information img{};
  memcpy(img.marker, qel::kImageMarker, sizeof qel::kImageMarker);
  img.magic = qel::kImageMagic;
  qel::module_entry_record e{};
  e.kind = 3;
  e.entry = reinterpret_cast<void*>(&other_hook2);
  img.entry_list[0] = &e;
  img.entries = img.entry_list;
  std::string err;
  EXPECT_TRUE(qel::check_descriptor_bytes(&img, &err)) << err;
  img.magic = 1;
  EXPECT_FALSE(qel::check_descriptor_bytes(&img, &err));
  img.magic = qel::kImageMagic;
  e.kind = 2;
  EXPECT_FALSE(qel::check_descriptor_bytes(&img, &err));
  e.kind = 3;
  img.entry_list[1] = &e;
  EXPECT_FALSE(qel::check_descriptor_bytes(&img, &err));
  img.entry_list[1] = nullptr;
  img.marker[0] = 'X';
  EXPECT_FALSE(qel::check_descriptor_bytes(&img, &err));
  EXPECT_FALSE(qel::check_descriptor_bytes(nullptr, &err));
}

TEST(Modules, MissingModuleIsUnavailable) {
  qeltest::quiet_session s;
  qeltest::temp_dir dir;
  s.module_dir = dir.path();
  EXPECT_NE(qel::run_job_text(s, "proc termsift data=x; run;"), 0);
  EXPECT_TRUE(s.has_line("Procedure TERMSIFT is unavailable")) << s.all_lines();
  EXPECT_NE(qel::run_job_text(s, "proc nosuchproc; run;"), 0);
  EXPECT_TRUE(s.has_line("Procedure NOSUCHPROC not found."));
  // A file that is not a library is refused with a message, not loaded.
  dir.write("libprosvane.so", "not a library");
  EXPECT_NE(qel::run_job_text(s, "proc termsift data=x; run;"), 0);
  EXPECT_TRUE(s.has_line("could not be loaded"));
}

// ---------------------------------------------------------------- jobs through the module

struct job_fixture : ::testing::Test {
  qeltest::quiet_session s;
  qeltest::temp_dir dir;
  void SetUp() override {
    s.module_dir = QEL_TEST_MODULE_DIR;
    s.map_procedure("TERMSIFT", "qeltstmd");
  }
  std::string macro(const char* name) {
    std::string v;
    s.get_macro(name, v);
    return v;
  }
};

TEST_F(job_fixture, CsvThroughModuleAndBack) {
  std::string in = dir.write("docs.csv",
                             "id,text,score\n"
                             "1,\"Grüße, \"\"quoted\"\"\",2.5\n"
                             "2,\"two\nlines\",\n"
                             "3,\"  lead\",-7\n"
                             "3," +
                                 std::string(3000, 'L') + ",1e+300\n");
  std::string out = dir.file("out.csv");
  std::string job = "libname lib \"" + dir.file("lib.db") +
                    "\";\n"
                    "proc import file=\"" +
                    in +
                    "\" out=lib.docs; run;\n"
                    "proc termsift data=lib.docs out=lib.copy doc_id=3; var text; run;\n"
                    "proc export data=lib.copy file=\"" +
                    out + "\"; run;\n";
  EXPECT_EQ(qel::run_job_text(s, job), 0) << s.all_lines();
  EXPECT_EQ(macro("QELTEST_ROWS"), "4");
  EXPECT_EQ(macro("QELTEST_SELECTED"), "2");  // keyed selection on the index of id
  EXPECT_EQ(qeltest::read_file(out), qeltest::read_file(in));
  EXPECT_EQ(macro("SYSTERMSIFT"), "The step completed successfully.");
}

// A step whose output is its input: the rows it read are what it writes.
TEST_F(job_fixture, StepRewritesItsInput) {
  std::string in = dir.write("docs.csv", "id,text\n1,a\n2,b\n2,c\n");
  std::string job = "libname lib \"" + dir.file("lib.db") +
                    "\";\n"
                    "proc import file=\"" +
                    in +
                    "\" out=lib.docs; run;\n"
                    "proc termsift data=lib.docs out=lib.docs doc_id=2; var text; run;\n";
  EXPECT_EQ(qel::run_job_text(s, job), 0) << s.all_lines();
  EXPECT_EQ(macro("QELTEST_ROWS"), "3");
  EXPECT_EQ(macro("QELTEST_SELECTED"), "2");
  qel::ds_name n;
  ASSERT_TRUE(qel::parse_ds_name("lib.docs", n));
  EXPECT_EQ(s.store.count(n), 3);
}

TEST_F(job_fixture, ConfigRoundTrip) {
  std::string job =
      "proc import file=\"" + dir.write("d.csv", "text\nhello\n") +
      "\" out=docs; run;\n"
      "proc termsift data=docs config=cfg language='german' ng=max stemming=yes namedfile;"
      " select 'noun' 'verb' / keep; select 'PERSON' / group='ENT' drop; run;\n";
  ASSERT_EQ(qel::run_job_text(s, job), 0) << s.all_lines();
  qel::ds_name cfg;
  qel::parse_ds_name("cfg", cfg);
  std::vector<qel::variable> vars;
  std::string err;
  ASSERT_TRUE(s.store.describe(cfg, vars, &err));
  ASSERT_EQ(vars.size(), 16u);
  EXPECT_EQ(vars[6].name, "NG ");
  EXPECT_EQ(vars[15].name, "ignore");  // the IGNORE= list, here none
  EXPECT_EQ(vars[15].width, 200u);
  EXPECT_EQ(vars[8].name, "entList");
  EXPECT_EQ(vars[8].width, 7u);     // "PERSON "
  EXPECT_EQ(vars[10].width, 200u);  // no attribute list
  EXPECT_EQ(vars[12].width, 10u);   // "noun verb "
  EXPECT_EQ(s.store.count(cfg), 1);
  // The second run reads the named options (no statement options now) and
  // writes them back into the same observation.
  ASSERT_EQ(qel::run_job_text(s, "proc termsift data=docs config=cfg; run;"), 0) << s.all_lines();
  EXPECT_EQ(macro("QELTEST_LANG"), "german");
  EXPECT_EQ(macro("QELTEST_POS"), "K:noun,verb");
  EXPECT_EQ(macro("QELTEST_ENT"), "D:PERSON");
  unsigned flags = std::stoul(macro("QELTEST_FLAGS"), nullptr, 16);
  EXPECT_EQ(flags & 0x2413u, 0x2413u);  // stemming, noun groups MAX, file names, entities
  EXPECT_EQ(s.store.count(cfg), 1);
  bool saw201 = false;
  for (const auto& m : s.log.messages()) saw201 |= m.catalog == 842 && m.number == 201;
  EXPECT_TRUE(saw201);
  // A table without "debug" reads; a table missing a variable fails the step.
  std::string bad = dir.write("bad.csv", "namedfile,language\nN,english\n");
  EXPECT_NE(qel::run_job_text(s, "proc import file=\"" + bad +
                                     "\" out=badcfg; run;"
                                     "proc termsift data=docs config=badcfg; run;"),
            0);
}

TEST_F(job_fixture, FailedStepLeavesEarlierDataSets) {
  std::string job = "proc import file=\"" + dir.write("d.csv", "text\na\nb\n") +
                    "\" out=docs; run;\n"
                    "proc termsift data=docs out=copy; run;\n";
  ASSERT_EQ(qel::run_job_text(s, job), 0) << s.all_lines();
  qel::ds_name copy;
  qel::parse_ds_name("copy", copy);
  ASSERT_EQ(s.store.count(copy), 2);
  // Replace DOCS? No: a step that writes COPY again and then fails keeps the old COPY.
  std::string job2 = "proc import file=\"" + dir.write("e.csv", "other\nx\ny\nz\n") +
                     "\" out=docs2; run;\n"
                     "proc termsift data=docs2 out=copy forceindex; run;\n";
  EXPECT_NE(qel::run_job_text(s, job2), 0);
  EXPECT_TRUE(s.has_line("Data sets written by the step are discarded")) << s.all_lines();
  std::vector<qel::variable> vars;
  std::string err;
  ASSERT_TRUE(s.store.describe(copy, vars, &err));
  EXPECT_EQ(vars[0].name, "text");
  EXPECT_EQ(s.store.count(copy), 2);
  std::string status;
  ASSERT_TRUE(s.get_macro("SYSTERMSIFT", status));
  EXPECT_NE(status.find("Nothing to extract"), std::string::npos) << status;
}

// Every row of a library table, each value as its storage class and SQL
// literal, read through a connection of its own.
std::vector<std::string> stored_rows(const std::string& path, const std::string& table) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* st = nullptr;
  const std::string q = "SELECT * FROM " + table + " ORDER BY rowid";
  if (sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const int type = sqlite3_column_type(st, c);
        row += std::to_string(type) + ":";
        if (type != SQLITE_NULL) {
          const auto* v = reinterpret_cast<const char*>(sqlite3_column_blob(st, c));
          row.append(v ? v : "", static_cast<size_t>(sqlite3_column_bytes(st, c)));
        }
        row += "|";
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// A whole row by its values (250/5) is stored as the same row set column by
// column (203/24, then 203/10): numbers and missing values, texts cut to
// their width, trailing blanks dropped, inner NUL bytes and blanks kept.
// A count other than the layout's, or no output handle, refuses the row
// and writes nothing.
TEST_F(module_fixture, WholeRowsAreStoredAsRowsSetColumnByColumn) {
  qeltest::temp_dir dir;
  const std::string path = dir.file("lib.db");
  std::string err;
  ASSERT_TRUE(s.store.assign("mine", path, &err)) << err;
  const row_services r = row_services_of(m);
  const auto [begin, add, finish, set, write, whole] = r;
  struct row_case {
    double a;
    std::string t;
    double b;
  };
  const double nan = std::nan("");
  const std::vector<row_case> cases = {{1, "abc", 2},
                                       {-0.0, "", nan},
                                       {nan, "exactly6", 1e300},
                                       {3.5, "ab  ", -7},
                                       {2147483648.0, " x", 0},
                                       {140737488355328.0, std::string("a\0b", 3), 1},
                                       {-1e-300, "  ", 4.25},
                                       {9, "longer than six", 9}};
  qel::step st;
  st.procedure = "WRITE";
  s.begin_host_step(&st);
  qel::ds_handle* outs[2] = {};
  for (int k = 0; k < 2; ++k) {
    qel::open_dataset* d = s.open_output(qeltest::ds(k == 0 ? "mine.bycol" : "mine.whole"));
    ASSERT_TRUE(d) << s.all_lines();
    outs[k] = &d->h;
    lay_out_a_t_b(r, outs[k], 6);
    if (HasFatalFailure()) return;
  }
  for (const row_case& c : cases) {
    ASSERT_EQ(set(outs[0], 1, &c.a, 8), 0u);
    ASSERT_EQ(set(outs[0], 2, c.t.data(), static_cast<uint32_t>(c.t.size())), 0u);
    ASSERT_EQ(set(outs[0], 3, &c.b, 8), 0u);
    ASSERT_EQ(write(outs[0]), 0u);
    const double numbers[3] = {c.a, 0, c.b};
    const char* texts[3] = {nullptr, c.t.data(), nullptr};
    const uint32_t lengths[3] = {0, static_cast<uint32_t>(c.t.size()), 0};
    ASSERT_EQ(whole(outs[1], 3, numbers, texts, lengths), 0u) << c.t;
  }
  const double numbers[3] = {1, 0, 1};
  const char* texts[3] = {nullptr, "x", nullptr};
  const uint32_t lengths[3] = {0, 1, 0};
  EXPECT_EQ(whole(outs[1], 2, numbers, texts, lengths), qel::kRcBadArgument);
  EXPECT_EQ(whole(outs[1], 4, numbers, texts, lengths), qel::kRcBadArgument);
  EXPECT_EQ(whole(nullptr, 3, numbers, texts, lengths), qel::kRcBadArgument);
  EXPECT_EQ(s.end_host_step(&st, true, "WRITE", 0, "MINE.WHOLE"), 0u) << s.all_lines();
  const std::vector<std::string> by_column = stored_rows(path, "BYCOL");
  ASSERT_EQ(by_column.size(), cases.size());
  EXPECT_EQ(stored_rows(path, "WHOLE"), by_column);
  // The written-out rows, as stored (REAL columns): the cut, the blanks, the
  // NUL byte.
  EXPECT_EQ(by_column[0], "2:1.0|3:abc|2:2.0|");
  EXPECT_EQ(by_column[3], "2:3.5|3:ab|2:-7.0|");
  EXPECT_EQ(by_column[5], "2:140737488355328.0|3:" + std::string("a\0b", 3) + "|2:1.0|");
  EXPECT_EQ(by_column[7], "2:9.0|3:longer|2:9.0|");
}

// Whole rows and rows set column by column written in turn to one data set,
// over several batches of kept rows: each whole row holds exactly its own
// values; values set column by column before a whole row stay for the next
// row set column by column (as the service promises); a column left unset
// stays missing.
TEST_F(module_fixture, WholeAndColumnRowsInTurnHoldTheirOwnValues) {
  qeltest::temp_dir dir;
  const std::string path = dir.file("lib.db");
  std::string err;
  ASSERT_TRUE(s.store.assign("mine", path, &err)) << err;
  const row_services r = row_services_of(m);
  const auto [begin, add, finish, set, write, whole] = r;
  qel::step st;
  st.procedure = "WRITE";
  s.begin_host_step(&st);
  qel::open_dataset* d = s.open_output(qeltest::ds("mine.mixed"));
  ASSERT_TRUE(d) << s.all_lines();
  qel::ds_handle* out = &d->h;
  lay_out_a_t_b(r, out, 4);
  if (HasFatalFailure()) return;
  // Row k, by k % 4: a whole row; column 2 set alone; all three set, then
  // a whole row; column 1 set again, with the other two as set before the
  // last whole row. The rows expected, as
  // stored_rows gives them (REAL columns; texts without trailing blanks).
  const double nan = std::nan("");
  std::vector<std::string> want;
  auto number = [](double v) {
    char b[32];
    snprintf(b, sizeof b, "2:%.1f|", v);
    return std::string(b);
  };
  for (int k = 0; k < 700; ++k) {
    const double a = k, b = k % 7 == 0 ? nan : -k;
    const std::string t = "wx" + std::to_string(k);
    const double numbers[3] = {a, 0, b};
    const char* texts[3] = {nullptr, t.data(), nullptr};
    const uint32_t lengths[3] = {0, static_cast<uint32_t>(t.size()), 0};
    const std::string stored_t = "3:" + t.substr(0, 4) + "|";
    switch (k % 4) {
      case 0:
        ASSERT_EQ(whole(out, 3, numbers, texts, lengths), 0u);
        want.push_back(number(a) + stored_t + (std::isnan(b) ? "5:|" : number(b)));
        break;
      case 1:
        ASSERT_EQ(set(out, 2, "col ", 4), 0u);
        ASSERT_EQ(write(out), 0u);
        want.push_back("5:|3:col|5:|");
        break;
      case 2: {
        const double x = 99;
        ASSERT_EQ(set(out, 1, &x, 8), 0u);
        ASSERT_EQ(set(out, 2, "set", 3), 0u);
        ASSERT_EQ(set(out, 3, &x, 8), 0u);
        ASSERT_EQ(whole(out, 3, numbers, texts, lengths), 0u);
        want.push_back(number(a) + stored_t + (std::isnan(b) ? "5:|" : number(b)));
        break;
      }
      default:
        ASSERT_EQ(set(out, 1, &a, 8), 0u);
        ASSERT_EQ(write(out), 0u);
        want.push_back(number(a) + "3:set|2:99.0|");
    }
  }
  EXPECT_EQ(s.end_host_step(&st, true, "WRITE", 0, "MINE.MIXED"), 0u) << s.all_lines();
  EXPECT_EQ(stored_rows(path, "MIXED"), want);
}

// Rows given several at a time (250/6) are stored as the same rows given
// one at a time (250/5): batches of every size about the writer's own
// batches, with texts and without (a layout of numbers only may go
// without them). A column count other than the layout's, or no texts for
// a layout with a character column, refuses the batch and writes nothing.
TEST_F(module_fixture, RowsInBatchesAreStoredAsRowsOneAtATime) {
  qeltest::temp_dir dir;
  const std::string path = dir.file("lib.db");
  std::string err;
  ASSERT_TRUE(s.store.assign("mine", path, &err)) << err;
  const row_services r = row_services_of(m);
  const auto whole = r.whole;
  const auto many = svc<uint32_t (*)(qel::ds_handle*, uint32_t, uint32_t, const double*,
                                     const char* const*, const uint32_t*)>(
      m, qel::svc::write_rows.extension, qel::svc::write_rows.slot);
  const size_t batches[] = {0, 1, 3, 255, 256, 257, 1000};
  qel::step st;
  st.procedure = "WRITE";
  s.begin_host_step(&st);
  // Outputs: numbers a, b one at a time and in batches; a, t, b the same.
  const char* names[4] = {"mine.num1", "mine.numn", "mine.txt1", "mine.txtn"};
  qel::ds_handle* outs[4] = {};
  for (int k = 0; k < 4; ++k) {
    qel::open_dataset* d = s.open_output(qeltest::ds(names[k]));
    ASSERT_TRUE(d) << s.all_lines();
    outs[k] = &d->h;
    if (k < 2) {
      qel::ds_handle* layout = nullptr;
      ASSERT_EQ(r.begin(outs[k], 2, 0, &layout), 0u);
      uint32_t offset = 0;
      for (const char* name : {"a", "b"}) {
        qel::column_desc c{};
        c.name = name;
        c.name_length = 1;
        c.type = 1;
        c.length = 8;
        ASSERT_EQ(r.add(layout, &c, offset), 0u);
        offset += 8;
      }
      ASSERT_EQ(r.finish(layout), 0u);
    } else {
      lay_out_a_t_b(r, outs[k], 5);
      if (HasFatalFailure()) return;
    }
  }
  const double nan = std::nan("");
  int row = 0;
  for (const size_t n : batches) {
    std::vector<double> nums2, nums3;
    std::vector<std::string> words;
    for (size_t i = 0; i < n; ++i, ++row) {
      const double a = row % 11 == 0 ? nan : row * 0.5, b = -row;
      nums2.insert(nums2.end(), {a, b});
      nums3.insert(nums3.end(), {a, 0, b});
      words.push_back(row % 5 == 0 ? "" : "w" + std::to_string(row) + (row % 3 ? "  " : "xyz"));
    }
    std::vector<const char*> texts;
    std::vector<uint32_t> lengths;
    for (size_t i = 0; i < n; ++i) {
      texts.insert(texts.end(), {nullptr, words[i].data(), nullptr});
      lengths.insert(lengths.end(), {0, static_cast<uint32_t>(words[i].size()), 0});
    }
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(
          whole(outs[0], 2, nums2.data() + 2 * i, texts.data() + 3 * i, lengths.data() + 3 * i),
          0u);
      ASSERT_EQ(
          whole(outs[2], 3, nums3.data() + 3 * i, texts.data() + 3 * i, lengths.data() + 3 * i),
          0u);
    }
    ASSERT_EQ(many(outs[1], 2, static_cast<uint32_t>(n), nums2.data(), nullptr, nullptr), 0u) << n;
    ASSERT_EQ(
        many(outs[3], 3, static_cast<uint32_t>(n), nums3.data(), texts.data(), lengths.data()), 0u)
        << n;
  }
  const double numbers[3] = {1, 0, 1};
  const char* texts[3] = {nullptr, "x", nullptr};
  const uint32_t lengths[3] = {0, 1, 0};
  EXPECT_EQ(many(outs[3], 2, 1, numbers, texts, lengths), qel::kRcBadArgument);
  EXPECT_EQ(many(outs[3], 3, 1, numbers, nullptr, nullptr), qel::kRcBadArgument);
  EXPECT_EQ(many(outs[1], 3, 1, numbers, nullptr, nullptr), qel::kRcBadArgument);
  EXPECT_EQ(many(nullptr, 2, 1, numbers, nullptr, nullptr), qel::kRcBadArgument);
  EXPECT_EQ(s.end_host_step(&st, true, "WRITE", 0, "MINE.TXTN"), 0u) << s.all_lines();
  const std::vector<std::string> numbers_one = stored_rows(path, "NUM1");
  ASSERT_EQ(numbers_one.size(), static_cast<size_t>(row));
  EXPECT_EQ(stored_rows(path, "NUMN"), numbers_one);
  const std::vector<std::string> texts_one = stored_rows(path, "TXT1");
  ASSERT_EQ(texts_one.size(), static_cast<size_t>(row));
  EXPECT_EQ(stored_rows(path, "TXTN"), texts_one);
  EXPECT_EQ(texts_one[1], "2:0.5|3:w1|2:-1.0|");
  EXPECT_EQ(texts_one[3], "2:1.5|3:w3xyz|2:-3.0|");
}

#endif  // QEL_TEST_MODULE_DIR

#ifdef QEL_EXE
using qeltest::spawn;

TEST(Cli, ImportPrintExport) {
  qeltest::temp_dir dir;
  std::string csv = dir.write("d.csv", "a,b\n1,x\n,\"y z\"\n");
  std::string log = dir.file("log.txt");
  std::string lib = "L=" + dir.file("l.db");
  ASSERT_EQ(spawn({QEL_EXE, "import", csv, "l.t", "-L", lib}, log), 0) << qeltest::read_file(log);
  ASSERT_EQ(spawn({QEL_EXE, "print", "L.T", "-L", lib}, log), 0);
  EXPECT_EQ(qeltest::read_file(log), "The data set L.T\nObs  a  b\n  1  1  x\n  2  .  y z\n");
  std::string out = dir.file("o.csv");
  ASSERT_EQ(spawn({QEL_EXE, "export", "L.T", out, "-L", lib}, log), 0);
  EXPECT_EQ(qeltest::read_file(out), "a,b\n1,x\n,y z\n");
  EXPECT_EQ(spawn({QEL_EXE, "print", "L.NOSUCH", "-L", lib}, log), 1);
  EXPECT_EQ(spawn({QEL_EXE, "bogus"}, log), 2);
  std::string job = dir.write("j.qel", "%let n = 5;\n%put value is &n.!;\n");
  ASSERT_EQ(spawn({QEL_EXE, "run", job}, log), 0);
  EXPECT_EQ(qeltest::read_file(log), "value is 5!\n");
}

// A job stopped by a signal (Ctrl-C, kill, a closed log pipe) removes its
// WORK file, says so in the log and ends by that signal. The job waits on a
// pipe that nobody writes, so the signal finds it running.
TEST(Cli, AStoppedJobRemovesItsWorkFile) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(sig);
    qeltest::temp_dir dir;
    std::string fifo = dir.file("in.csv"), tmp = dir.file("tmp"), log = dir.file("log.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directory(tmp));
    std::string job = dir.write("j.qel", "proc import file=\"" + fifo + "\" out=work.t; run;\n");
    pid_t pid = qeltest::start_program({QEL_EXE, "run", job}, log, nullptr, {"TMPDIR=" + tmp});
    ASSERT_GT(pid, 0);
    // The WORK file is made before the job starts.
    for (int i = 0; i < 1000 && std::filesystem::is_empty(tmp); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(std::filesystem::is_empty(tmp));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    // A closed log pipe (SIGPIPE) leaves nothing to write to.
    if (sig != SIGPIPE) {
      EXPECT_NE(qeltest::read_file(log).find("ERROR: qel was "), std::string::npos)
          << qeltest::read_file(log);
    }
  }
}
#endif

}  // namespace
