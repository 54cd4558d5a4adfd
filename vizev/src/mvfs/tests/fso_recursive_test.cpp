/*
 * Checks the replacement of reference labels such as <x> by the automata they name, loaded from
 * files or through callbacks. The fixture keeps one string alphabet for all its objects; chain()
 * builds a single-path automaton from words, save() writes one to the scratch folder, and
 * accepts() with w() tests the expanded result. Expansion through a folder prefix follows nested
 * references, while the working-directory and callback forms go one level deep. Refused references
 * are observed through a recording handler.
 */
#include "mvfs/fso_recursive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_testkit.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using namespace fso_testkit;

// A scratch folder in the temporary directory, removed with its files.
struct scratch_dir {
  vizev_testing::temp_dir dir{"vizev_rec"};
  // Initialised from dir, so it has to stay declared after it.
  std::string path = dir.dir();
  std::vector<std::string> files;
};

class RecursiveFiles : public ::testing::Test {
 protected:
  alph_o* alph = nullptr;
  scratch_dir dir;
  void SetUp() override {
    hash_string* t = new_hash_string(100, 0);
    enable_reverse_hash_string(t);
    alph = new_alph_o_of_hash_string(t);
    ++alph->refcount;  // the fixture holds it across the objects it builds
    ASSERT_FALSE(dir.path.empty());
  }
  void TearDown() override { release_alph_o(alph, 0); }
  // Adds the text when it is new, so asking for an id can enlarge the shared alphabet.
  uint32_t id(const char* text) { return alph->find_or_add(alph, text); }
  // A chain 0 -w1-> 1 -w2-> ... final 5.
  FSOBJECT* chain(const std::vector<const char*>& words) {
    FSOBJECT* f = new_at_l44_fso_with_capacity(8, alph);
    // One state more than there are words; all must exist before the arcs that lead to them are
    // added.
    for (size_t k = 0; k <= words.size(); ++k) f->addState(f);
    for (size_t k = 0; k < words.size(); ++k) {
      uint32_t l = id(words[k]);
      f->addTrans(f, static_cast<uint32_t>(k), &l, static_cast<uint32_t>(k + 1));
    }
    f->setStateType(f, static_cast<uint32_t>(words.size()), 5);
    return f;
  }
  void save(const std::string& name, const std::vector<const char*>& words) {
    FSOBJECT* f = chain(words);
    const std::string p = dir.path + "/" + name;
    // A failed ASSERT here leaves save() only; the calling test runs on.
    ASSERT_EQ(save_fso(p.c_str(), f), 1);
    dir.files.push_back(p);
    free_fso(f);
  }
  // The slash is part of the prefix: with the extension "fso", <x> is looked up as the folder path
  // followed by "/x.fso".
  std::string prefix() const { return dir.path + "/"; }
  word w(const std::vector<const char*>& words) {
    word out;
    for (const char* x : words) out.push_back({id(x)});
    return out;
  }
};

TEST_F(RecursiveFiles, ReferencesAreExpandedAtEveryDepth) {
  save("x.fso", {"a", "<y>", "c"});
  save("y.fso", {"b"});
  FSOBJECT* top = chain({"s", "<x>"});
  // <x> becomes a <y> c and its <y> becomes b, which gives s a b c. The result is an object of its
  // own, so top is freed separately.
  FSOBJECT* r = get_fso_files(top, '<', '>', prefix().c_str(), "fso");
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(accepts(r, w({"s", "a", "b", "c"})));
  EXPECT_FALSE(accepts(r, w({"s", "<x>"})));
  free_fso(r);
  free_fso(top);
}

TEST_F(RecursiveFiles, NamesOutsideTheFolderAndSelfReferencesAreRefused) {
  vizev_testing::recording_handler rec;
  save("self.fso", {"a", "<self>"});
  // An absolute path, a step upwards at the start and inside a path, an empty name, and a file
  // that refers to itself.
  for (const char* ref : {"</etc/passwd>", "<../x>", "<d/../../x>", "<>", "<self>"}) {
    SCOPED_TRACE(ref);
    // Cleared for each reference, so the count below cannot be met by an error from an earlier
    // round.
    rec.clear();
    FSOBJECT* top = chain({ref});
    FSOBJECT* r = get_fso_files(top, '<', '>', prefix().c_str(), "fso");
    // A refused reference still yields an object, but the path through it accepts nothing, not
    // even the reference label itself.
    ASSERT_NE(r, nullptr);
    EXPECT_GE(rec.count(MV_ERROR), 1u);
    EXPECT_FALSE(accepts(r, w({ref})));
    free_fso(r);
    free_fso(top);
  }
}

TEST_F(RecursiveFiles, SecondPairCarriesSubstitutions) {
  save("n.fso", {"v", "k"});
  save("m.fso", {"q"});
  FSOBJECT* top = chain({"[n(v=w)]", "<m>"});
  // Inside the second pair, n(v=w) loads n.fso and puts w in place of v, so "v k" is read as "w
  // k". <m> uses the first pair and is expanded unchanged.
  FSOBJECT* r = get_fso_files_sed(top, '<', '>', '[', ']', prefix().c_str(), "fso");
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(accepts(r, w({"w", "k", "q"})));
  EXPECT_FALSE(accepts(r, w({"v", "k", "q"})));
  free_fso(r);
  free_fso(top);
}

TEST_F(RecursiveFiles, DepthIsLimited) {
  vizev_testing::recording_handler rec;
  // d0 -> d1 -> ... -> d39, each a distinct file.
  for (int k = 0; k < 40; ++k) {
    std::string next = "<d" + std::to_string(k + 1) + ">";
    // No file refers back to an earlier one, so it is the nesting alone, 40 files against a limit
    // of 32, that raises the error.
    save("d" + std::to_string(k) + ".fso", {"a", k < 39 ? next.c_str() : "z"});
  }
  FSOBJECT* top = chain({"<d0>"});
  FSOBJECT* r = get_fso_files(top, '<', '>', prefix().c_str(), "fso");
  ASSERT_NE(r, nullptr);
  bool saw_depth = false;
  // All messages are searched, since the depth error need not be the last or the only one.
  for (const auto& c : rec.raised())
    saw_depth |= c.message.find("nest more than 32") != std::string::npos;
  EXPECT_TRUE(saw_depth);
  free_fso(r);
  free_fso(top);
}

TEST_F(RecursiveFiles, FinalStateWithTransitionsGetsAnEpsilonToTheTarget) {
  // y accepts "b" and "b b": its first final state has a transition.
  FSOBJECT* y = new_at_l44_fso_with_capacity(4, alph);
  for (int k = 0; k < 3; ++k) y->addState(y);
  uint32_t b = id("b");
  y->addTrans(y, 0, &b, 1);
  y->addTrans(y, 1, &b, 2);
  y->setStateType(y, 1, 5);
  y->setStateType(y, 2, 5);
  const std::string p = dir.path + "/y";
  ASSERT_EQ(save_fso(p.c_str(), y), 1);
  dir.files.push_back(p);
  free_fso(y);
  FSOBJECT* top = chain({"<y>", "c"});
  // With a null extension the name is used as it stands, which is why the file was saved as plain
  // "y".
  FSOBJECT* r = get_fso_files(top, '<', '>', prefix().c_str(), nullptr);
  ASSERT_NE(r, nullptr);
  // accepts() has to know which label is epsilon, because state 1 of y leaves both by its own "b"
  // and by an epsilon to the state before "c".
  r->props(r)->epsilon[0] = id("<E>");
  EXPECT_TRUE(accepts(r, w({"b", "c"})));
  EXPECT_TRUE(accepts(r, w({"b", "b", "c"})));
  EXPECT_FALSE(accepts(r, w({"c"})));
  free_fso(r);
  free_fso(top);
}

TEST_F(RecursiveFiles, OneLevelFromTheWorkingDirectory) {
  vizev_testing::recording_handler rec;
  save("x.fso", {"a", "<y>"});
  save("y", {"b"});
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // de_recursivize_fso takes no folder and resolves names against the working directory.
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  FSOBJECT* top = chain({"<x>", "<y>"});
  FSOBJECT* r = de_recursivize_fso(top, '<', '>');
  FSOBJECT* outside = chain({"<../y>"});
  FSOBJECT* r2 = de_recursivize_fso(outside, '<', '>');
  FSOBJECT* missing = chain({"<none>"});
  FSOBJECT* r3 = de_recursivize_fso(missing, '<', '>');
  // The directory is restored before the results are checked, so a failed ASSERT on them cannot
  // leave later tests in the scratch folder.
  ASSERT_EQ(chdir(old), 0);
  ASSERT_NE(r, nullptr);
  // x.fso is found with the extension, y without; x's own reference stays.
  EXPECT_TRUE(accepts(r, w({"a", "<y>", "b"})));
  EXPECT_FALSE(accepts(r, w({"a", "b", "b"})));
  ASSERT_EQ(rec.count(MV_ERROR), 2u);
  EXPECT_EQ(rec.raised()[0].message,
            "The reference <../y> names no file inside the resource folder.\n");
  EXPECT_NE(rec.raised()[1].message.find("cannot open the (recursive) file none.fso and none"),
            std::string::npos);
  free_fso(r);
  free_fso(top);
  free_fso(r2);
  free_fso(outside);
  free_fso(r3);
  free_fso(missing);
}

// Reaches the load callback through its void* argument, as the captureless lambdas cannot hold it.
// The test keeps ownership of the objects and frees them at the end.
struct scratch_loader {
  RecursiveFiles* fixture;
  std::map<std::string, FSOBJECT*> objects;
};

TEST_F(RecursiveFiles, OneLevelThroughCallbacks) {
  vizev_testing::recording_handler rec;
  FSOBJECT* two_finals = chain({"x"});
  two_finals->setStateType(two_finals, 0, 0);
  two_finals->addState(two_finals);
  uint32_t y = id("y");
  // A second arc from state 0, on y to the new state 2, gives the object two final states, 1 and
  // 2.
  two_finals->addTrans(two_finals, 0, &y, 2);
  two_finals->setStateType(two_finals, 2, 5);
  scratch_loader loader{this, {{"<ab>", chain({"a", "b"})}, {"<two>", two_finals}}};
  auto is_ref = [](const char* text, void*) { return text[0] == '<' ? 1 : 0; };
  auto load = [](FSOBJECT* scratch, const char* text, FSOBJECT*, void* user) -> FSOBJECT* {
    auto* l = static_cast<scratch_loader*>(user);
    auto it = l->objects.find(text);
    // Null tells the caller that the reference has no object.
    if (it == l->objects.end()) return nullptr;
    FSOBJECT* from = it->second;
    // scratch is reused for each load, so the content of the previous one has to go first.
    scratch->clear(scratch);
    std::vector<uint32_t> labels(1);
    // All states come first, since an arc may lead to a state with a higher number.
    for (uint32_t s = 0; s < from->nb_states; ++s) scratch->addState(scratch);
    fso_trans_buf* b = from->getTransX(from);
    for (uint32_t s = 0; s < from->nb_states; ++s) {
      if (from->stateType(from, s) != 0)
        scratch->setStateType(scratch, s, from->stateType(from, s));
      for (fso_trans_buf* t = from->firstTransX(from, b, s); t != nullptr;
           t = from->nextTransX(from, t)) {
        from->labelsX(from, labels.data(), t);
        scratch->addTrans(scratch, s, labels.data(), from->arrStateX(from, t));
      }
    }
    from->freeTransX(from, b);
    return scratch;
  };
  FSOBJECT* top = chain({"s", "<ab>", "<two>"});
  FSOBJECT* dest = new_at_l44_fso_with_capacity(8, alph);
  FSOBJECT* scratch = new_at_l44_fso_with_capacity(8, alph);
  EXPECT_EQ(rtn_one_level_fso_buff(dest, top, is_ref, load, scratch, &loader), 1);
  // The first and last state of <ab> coincide with the ends of the arc it replaces, so 4 + 1 = 5;
  // <two> adds nothing.
  EXPECT_EQ(dest->nb_states, 5u) << "four states of top and the middle state of <ab>";
  // The refused <two> leaves a gap before the final state, although the call still returns 1.
  EXPECT_FALSE(accepts(dest, w({"s", "a", "b", "x"})));
  ASSERT_EQ(rec.count(MV_ERROR), 1u);
  EXPECT_NE(
      rec.last().message.find("TODO: insertion of an automatonwith multiple terminal states."),
      std::string::npos);
  // Without the object of two final states the path goes through.
  loader.objects["<two>"] = chain({"x"});
  EXPECT_EQ(rtn_one_level_fso_buff(dest, top, is_ref, load, scratch, &loader), 1);
  EXPECT_TRUE(accepts(dest, w({"s", "a", "b", "x"})));
  for (auto& [k, f] : loader.objects) free_fso(f);
  free_fso(two_finals);
  free_fso(top);
  free_fso(dest);
  free_fso(scratch);
}

}  // namespace
