/*
 * Turns a fixed word table into one process-wide hash set and answers membership and size queries
 * from it. The builder fills a set that no other thread can see yet and then publishes its pointer
 * in a single atomic store. The readers load that pointer and treat null as an empty set, so they
 * can run before or during the build and simply answer 0. A caller that needs real answers must
 * therefore have returned from the build call first.
 */
#include "mvidx/stop_words.h"

#include <atomic>
#include <mutex>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"

namespace {

// Apart from "I", each entry is lower case and lookups do not fold case, so "the" is a member and
// "The" is not. The pronoun is listed in both forms for that reason.
constexpr const char* kStopWords[] = {
    "I",           "a",          "able",         "about",      "abroad",
    "across",      "actually",   "after",        "again",      "against",
    "ago",         "ahead",      "almost",       "alone",      "along",
    "already",     "also",       "although",     "always",     "am",
    "among",       "an",         "and",          "another",    "any",
    "apart",       "are",        "around",       "as",         "at",
    "available",   "aware",      "away",         "badly",      "barely",
    "be",          "because",    "before",       "below",      "between",
    "beyond",      "big",        "bigger",       "biggest",    "both",
    "but",         "by",         "can",          "cannot",     "certain",
    "certainly",   "civil",      "clearly",      "closely",    "completely",
    "could",       "de",         "deeply",       "during",     "each",
    "effectively", "either",     "else",         "elsewhere",  "entirely",
    "especially",  "eventually", "ever",         "every",      "everybody",
    "everyone",    "everything", "exactly",      "expensive",  "extremely",
    "faster",      "finally",    "find",         "for",        "from",
    "fully",       "generally",  "had",          "has",        "have",
    "her",         "herself",    "him",          "himself",    "his",
    "however",     "i",          "in",           "indeed",     "instead",
    "into",        "it",         "itself",       "largely",    "likely",
    "mainly",      "me",         "merely",       "more",       "mostly",
    "much",        "my",         "myself",       "nearly",     "neither",
    "never",       "newly",      "non",          "nor",        "not",
    "obvious",     "of",         "often",        "on",         "only",
    "onto",        "or",         "other",        "otherwise",  "our",
    "overall",     "overseas",   "particularly", "partly",     "per",
    "perhaps",     "quite",      "rather",       "really",     "roughly",
    "same",        "should",     "since",        "slightly",   "slowly",
    "some",        "someone",    "sometimes",    "soon",       "such",
    "sure",        "than",       "that",         "the",        "their",
    "there",       "these",      "them",         "themselves", "therefore",
    "they",        "this",       "though",       "through",    "throughout",
    "thus",        "to",         "too",          "toward",     "under",
    "unless",      "unlikely",   "until",        "up",         "upon",
    "us",          "usual",      "usually",      "various",    "very",
    "was",         "we",         "weak",         "were",       "what",
    "whatever",    "when",       "where",        "whether",    "which",
    "who",         "whom",       "whose",        "with",       "would",
    "yet",         "you",        "younger",      "your"};
// Pins the table's length: adding or removing a word fails to compile until this number follows.
static_assert(sizeof(kStopWords) / sizeof(kStopWords[0]) == 194);

// Null until the set is complete; nothing here replaces or deletes the set afterwards, so a reader
// may keep using a pointer it has loaded.
std::atomic<hash_string*> g_stop_words{nullptr};
std::once_flag g_stop_words_once;

}  // namespace

void init_stop_words() {
  // The once-guard makes concurrent first callers build one set.
  std::call_once(g_stop_words_once, [] {
    hash_string* set = new_hash_string(1000, 1);
    // Returning normally still uses up the once-guard, so a failed allocation is not retried: the
    // pointer stays null and lookups keep answering 0.
    if (set == nullptr) return;
    for (const char* w : kStopWords) add_hash_string(set, w, 1);
    // The release store comes after the last insertion and pairs with the readers' acquire loads:
    // a thread that sees the pointer also sees each word. Storing it before the loop would expose
    // a half-filled set.
    g_stop_words.store(set, std::memory_order_release);
  });
}

int is_stop_word(const char* word) {
  const hash_string* set = g_stop_words.load(std::memory_order_acquire);
  return set != nullptr && word != nullptr && find_hash_string(word, set) == 1 ? 1 : 0;
}

uint32_t count_stop_words() {
  const hash_string* set = g_stop_words.load(std::memory_order_acquire);
  return set ? count_hash_string(set) : 0;
}
