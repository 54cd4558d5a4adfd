// Files of compiled lexers and grammars, and the shared grammar repository.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvltk/parse_repository.h"
#include "mvltk/tlex.h"
#include "mvltk/treg.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

// The last rule turns blanks and tabs into "__ignore", a name the grammar below never uses, so
// spacing does not reach the parser as a symbol.
constexpr const char* kLexer =
    "[0,/[0-9]+/,\"NUMBER\",0][0,\"+\",\"PLUS\",0][0,\"*\",\"TIMES\",0]\n"
    "[0,\"(\",\"LPAREN\",0][0,\")\",\"RPAREN\",0][0,/[ \\t]+/,\"__ignore\",0]\n";
// TIMES sits one level below PLUS, so 1+2*3 groups as 1+(2*3), and the left recursion makes both
// operators group from the left. The names in braces are tied to functions by bind.
constexpr const char* kGrammar =
    "#ROOT ::= expr\nexpr ::= expr PLUS term {add}\nexpr ::= term\n"
    "term ::= term TIMES factor {mul}\nterm ::= factor\nfactor ::= NUMBER {num}\n"
    "factor ::= LPAREN expr RPAREN {paren}\n";

// A deque, because push_back leaves existing elements where they are. The parser holds pointers to
// these values, and a vector would invalidate them when it grows.
std::deque<long> g_values;
long g_result;
// Every semantic value passed between the callbacks is a pointer to a long stored by keep.
long val(void* p) { return *static_cast<long*>(p); }
void* keep(long v) {
  g_values.push_back(v);
  return &g_values.back();
}
void* cb_num(void*, void** a, ty_lri*) {
  // For a terminal the parser passes the token itself, not a long, so val must not be used on it.
  // std::stol relies on the lexer having matched digits only.
  return keep(std::stol(terminal_text_ty(static_cast<tlex_token*>(a[0]))));
}
void* cb_add(void*, void** a, ty_lri*) { return keep(val(a[0]) + val(a[2])); }
void* cb_mul(void*, void** a, ty_lri*) { return keep(val(a[0]) * val(a[2])); }
// a[0] and a[2] are the parenthesis tokens. The inner value is passed on as the same pointer, with
// no new entry stored.
void* cb_paren(void*, void** a, ty_lri*) { return a[1]; }
void cb_accept(void*, void** a) { g_result = val(a[0]); }

// names[i] belongs to fns[i], so the two arrays must stay in step and match the count of 4. A
// grammar read from a file has to be bound again before eval can give a value.
void bind(ty* g) {
  const char* names[] = {"add", "mul", "num", "paren"};
  ty_callback fns[] = {cb_add, cb_mul, cb_num, cb_paren};
  bind_callbacks_ty(g, 4, names, fns);
  set_accept_callback_ty(g, cb_accept);
}

long eval(ty* g, const char* text) {
  ty_context* c = new_ty_context();
  // Set before each parse so that an old result cannot pass for a new one: -1 means accepted
  // without cb_accept having run, and -2 below means refused. The test texts produce no negative
  // values.
  g_result = -1;
  int ok = parse_str_ty(nullptr, text, g, c);
  free_ty_context(c, 0);
  return ok ? g_result : -2;
}

std::string temp_path(const char* stem) {
  std::string p = vizev_testing::temp_path(std::string("vizev_") + stem + "_XXXXXX");
  // mkstemp replaces the X characters inside p and creates the file, which reserves the name. The
  // descriptor is closed because callers reopen the file by path, and removing it is left to them.
  int fd = mkstemp(&p[0]);
  if (fd >= 0) close(fd);
  return p;
}

// Adapter with the untyped signature that save_object_ltk takes. The type code passed beside it
// must agree with the cast made here.
int write_ty_object(FILE* f, void* g) { return write_ty(f, static_cast<ty*>(g)); }
int write_tlex_object(FILE* f, void* l) { return write_tlex(f, static_cast<tlex*>(l)); }

std::string slurp(const std::string& path) {
  std::string s;
  read_whole_file_ltk(path.c_str(), &s);
  return s;
}

void spit(const std::string& path, const std::string& bytes) {
  // ASSERT_TRUE needs a function that returns void. On failure it leaves only spit, and the
  // calling test goes on.
  ASSERT_TRUE(stream_bytes::write_file(path, bytes));
}

TEST(CompiledFiles, GrammarRoundTripParsesIdentically) {
  regex_context* c = new_regex_context();
  tlex* l = tlex_from_lexer_text(kLexer, c);
  ty* g = ty_from_grammar_text(kGrammar, l, c);
  ASSERT_NE(g, nullptr);
  bind(g);
  std::string path = temp_path("ty");
  ASSERT_EQ(save_object_ltk(path.c_str(), TY_TYPE, write_ty_object, g), 1);
  ty* back = load_ty(path.c_str());
  ASSERT_NE(back, nullptr);
  // The reader must rebuild parse tables that are consistent in themselves, before they are
  // compared with the original ones.
  EXPECT_EQ(verify_ty_lri(back->lri), 1);
  EXPECT_EQ(back->lri->nb_states, g->lri->nb_states);
  EXPECT_EQ(back->lri->row_symbol, g->lri->row_symbol);
  EXPECT_EQ(back->lri->row_cell, g->lri->row_cell);
  // The accept function is not part of the file, so the grammar read back starts without one and
  // bind is called on it next.
  EXPECT_EQ(back->lri->accept, nullptr);
  bind(back);
  // The first three texts evaluate to 7, 9 and 70. The grammar derives neither of the last two, so
  // the comparison also covers refused input.
  for (const char* text : {"1+2*3", "(1+2)*3", "2*(3+4)*5", "1+", "1 2"})
    EXPECT_EQ(eval(back, text), eval(g, text)) << text;
  // Written again from the read object: the same bytes.
  std::string again = temp_path("ty2");
  ASSERT_EQ(save_object_ltk(again.c_str(), TY_TYPE, write_ty_object, back), 1);
  EXPECT_EQ(slurp(path), slurp(again));
  std::remove(again.c_str());
  free_ty(back, 0);
  // The lexer alone.
  std::string lpath = temp_path("tlex");
  ASSERT_EQ(save_object_ltk(lpath.c_str(), TLEX_TYPE, write_tlex_object, l), 1);
  tlex* lb = load_tlex(lpath.c_str());
  ASSERT_NE(lb, nullptr);
  // The reader sees the alphabet as the grammar left it (its names added).
  ASSERT_GE(lb->token_names.size(), l->token_names.size());
  for (size_t i = 0; i < l->token_names.size(); ++i)
    EXPECT_EQ(lb->token_names[i], l->token_names[i]);
  EXPECT_EQ(lb->act_token, l->act_token);
  std::remove(lpath.c_str());
  free_tlex(lb, 0);
  std::remove(path.c_str());
  // The grammar was built on the lexer and the lexer with the regex context, and they are released
  // in the opposite order to their creation.
  free_ty(g, 0);
  free_tlex(l, 0);
  free_regex_context(c, 0);
}

TEST(CompiledFiles, SharedLexerIsStoredOnce) {
  regex_context* c = new_regex_context();
  tlex* l = tlex_from_lexer_text(kLexer, c);
  ty* g1 = ty_from_grammar_text(kGrammar, l, c);
  ty* g2 = ty_from_grammar_text("#ROOT ::= n\nn ::= NUMBER\n", l, c);
  ASSERT_NE(g1, nullptr);
  ASSERT_NE(g2, nullptr);
  std::string path = temp_path("two");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_EQ(write_ty(f, g1), 1);
  // The position after the first grammar is its size, and subtracting it from the next position
  // gives the size of the second alone.
  long one = std::ftell(f);
  ASSERT_EQ(write_ty(f, g2), 1);
  long two = std::ftell(f) - one;
  fclose_file(f);
  EXPECT_LT(two, one / 2);  // the second holds a reference, not the lexer
  f = std::fopen(path.c_str(), "rb");
  // Both grammars are read in the order written and from the same open stream, because the second
  // refers to the lexer stored with the first.
  ty* r1 = read_ty(f);
  ty* r2 = read_ty(f);
  fclose_file(f);
  ASSERT_NE(r1, nullptr);
  ASSERT_NE(r2, nullptr);
  // One lexer object serves both grammars, so releasing r1 below must work while r2 still points
  // to the same lexer.
  EXPECT_EQ(r1->lri->lexer, r2->lri->lexer);
  ty_context* ctx = new_ty_context();
  // No callbacks are bound to r2: recognising a text does not depend on them.
  EXPECT_EQ(parse_str_ty(nullptr, "12", r2, ctx), 1);
  free_ty_context(ctx, 0);
  free_ty(r1, 0);
  free_ty(r2, 0);
  std::remove(path.c_str());
  free_ty(g1, 0);
  free_ty(g2, 0);
  free_tlex(l, 0);
  free_regex_context(c, 0);
}

TEST(CompiledFiles, LoaderMessages) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_ty("/nonexistent/g.ty"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unable to open /nonexistent/g.ty.\n"));
  EXPECT_EQ(load_ty_lri("/nonexistent/g.ty"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "/nonexistent/g.ty: cannot open file\n"));
  std::string path = temp_path("bad");
  // A file header is two 32-bit words, low byte first: 1 and then the type code, here 7, which the
  // second message prints.
  spit(path, std::string("\x01\0\0\0\x07\0\0\0", 8));
  EXPECT_EQ(load_tlex(path.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type in " + path + ".\n"));
  EXPECT_EQ(load_ty_lri(path.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, path + ": incorrect file type (7)\n"));
  // Right header, wrong version inside.
  std::string bytes("\x01\0\0\0", 4);
  // The first word completes the file header. The stream then repeats the type and gives 2 as its
  // version, so the header check passes and the refusal comes from the reader inside.
  uint32_t words[] = {TY_TYPE, TY_TYPE, 2};
  bytes.append(reinterpret_cast<const char*>(words), sizeof words);
  spit(path, bytes);
  EXPECT_EQ(load_ty(path.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version\n"));
  ty* empty = new_ty();
  FILE* f = std::fopen(path.c_str(), "wb");
  // A grammar with nothing in it cannot be written, and the writer reports this by returning 0.
  EXPECT_EQ(write_ty(f, empty), 0);
  std::fclose(f);
  free_ty(empty, 0);
  std::remove(path.c_str());
}

TEST(CompiledFiles, TruncatedAndCorruptedFilesAreRefused) {
  regex_context* c = new_regex_context();
  // The rule for Y leads to state 1, where "z" is matched, so the file also holds a lexer with
  // more than one state.
  tlex* l = tlex_from_lexer_text("[0,\"x\",\"X\",0][0,/y+/,\"Y\",1][1,\"z\",\"Z\",0]", c);
  ty* g = ty_from_grammar_text("#ROOT ::= s\ns ::= X s\ns ::= Y Z\n", l, c);
  ASSERT_NE(g, nullptr);
  std::string path = temp_path("cut");
  ASSERT_EQ(save_object_ltk(path.c_str(), TY_TYPE, write_ty_object, g), 1);
  const std::string good = slurp(path);
  vizev_testing::recording_handler rec;
  // The stream after the file header, read from memory.
  auto read_bytes = [](std::string bytes) -> ty* {
    if (bytes.size() < 8) return nullptr;
    FILE* f = fmemopen(&bytes[8], bytes.size() - 8, "rb");
    if (f == nullptr) return nullptr;
    ty* r = read_ty(f);
    fclose_file(f);
    return r;
  };
  // The undamaged bytes must load through the same helper; otherwise the refusals below would
  // prove nothing.
  ty* whole = read_bytes(good);
  ASSERT_NE(whole, nullptr);
  free_ty(whole, 0);
  // Starts at 9 so that at least one byte of the stream remains after the 8-byte header. Each
  // shorter form must be refused.
  for (size_t n = 9; n < good.size(); ++n) {
    ty* back = read_bytes(good.substr(0, n));
    EXPECT_EQ(back, nullptr) << n;
    free_ty(back, 0);
  }
  ty_context* ctx = new_ty_context();
  for (size_t i = 8; i < good.size(); ++i) {
    std::string bad = good;
    // XOR with a nonzero value changes every byte it is applied to, for example 0x00 to 0x5a, so
    // no round tests the good file again.
    bad[i] = static_cast<char>(bad[i] ^ 0x5a);
    ty* back = read_bytes(bad);
    // Some changes still leave a readable grammar. Its tables must then pass verification, and a
    // parse must finish, whatever its answer.
    if (back != nullptr) {
      EXPECT_EQ(verify_ty_lri(back->lri), 1);
      parse_str_ty(nullptr, "xxyyz", back, ctx);  // must not crash
      free_ty(back, 0);
    }
  }
  free_ty_context(ctx, 0);
  std::remove(path.c_str());
  free_ty(g, 0);
  free_tlex(l, 0);
  free_regex_context(c, 0);
}

// Looks the whole string up in the automaton; MV_NONE means it is not there. f must wrap an
// AT_L13, since the cast is not checked.
bool accepts(FSOBJECT* f, const char* s) {
  return lookup_at_l13(s, static_cast<AT_L13*>(f->underlying)) != MV_NONE;
}

TEST(Repository, LifecycleSaveAndReload) {
  // The repository is shared by the whole process, so this test needs to start with none left over
  // from another one.
  ASSERT_EQ(get_parse_repository(), nullptr);
  EXPECT_EQ(fini_parse_repository(), 0);
  {
    vizev_testing::recording_handler rec;
    FILE* f = std::tmpfile();
    EXPECT_EQ(write_rep_ty_parse_repository(f), 0);
    std::fclose(f);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Nonexistent tlog repository\n"));
  }
  ASSERT_EQ(init_parse_repository(), 1);
  parse_repository* built = get_parse_repository();
  ASSERT_NE(built, nullptr);
  // A second init returns the same repository and adds a user. The first fini then only drops that
  // user, and the object stays in place.
  ASSERT_EQ(init_parse_repository(), 1);
  EXPECT_EQ(get_parse_repository(), built);
  EXPECT_EQ(fini_parse_repository(), 1);
  EXPECT_EQ(get_parse_repository(), built);
  std::string path = temp_path("rep");
  ASSERT_EQ(save_parse_repository(path.c_str()), 1);
  // Puts a repository read from the file in place of the current one. The pointer in built is not
  // used after this.
  ASSERT_EQ(replace_parse_repository_from_file(path.c_str()), 1);
  EXPECT_NE(get_parse_repository(), nullptr);
  // The reloaded parsers read patterns, lexer specifications and grammar
  // texts as the built ones did.
  FSOBJECT* f = regex_to_fsobject("(?:ab+){2}|c[0-9]{2,}", nullptr, nullptr, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(accepts(f, "ababb"));
  EXPECT_TRUE(accepts(f, "c123"));
  EXPECT_FALSE(accepts(f, "c1"));
  free_fso(f);
  regex_context* c = new_regex_context();
  tlex* l = tlex_from_lexer_text(kLexer, c);
  ty* g = ty_from_grammar_text(kGrammar, l, c);
  ASSERT_NE(g, nullptr);
  bind(g);
  // Exercises the reloaded parsers from end to end: they read the lexer and grammar texts, and the
  // resulting grammar computes (1+2)*3 = 9.
  EXPECT_EQ(eval(g, "(1+2)*3"), 9);
  free_ty(g, 0);
  free_tlex(l, 0);
  free_regex_context(c, 0);
  // The reloaded repository saves to the same bytes.
  std::string again = temp_path("rep2");
  ASSERT_EQ(save_parse_repository(again.c_str()), 1);
  EXPECT_EQ(slurp(path), slurp(again));
  std::remove(again.c_str());
  // One user is left after the replacement, so this single fini removes the repository.
  EXPECT_EQ(fini_parse_repository(), 1);
  EXPECT_EQ(get_parse_repository(), nullptr);
  {
    vizev_testing::recording_handler rec;
    spit(path, std::string("\x01\0\0\0\x05\0\0\0", 8));
    EXPECT_EQ(load_parse_repository(path.c_str()), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, path + ": incorrect file type (5)\n"));
  }
  std::remove(path.c_str());
}

}  // namespace
