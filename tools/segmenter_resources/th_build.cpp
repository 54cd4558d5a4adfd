// The Thai segmenter file th.seg from the word list of the hunspell Thai
// dictionary (th_TH.dic: a count line, then one word a line, affix flags
// after a "/"), with a small list of common compounds and their parts
// (kCompounds) and the punctuation that cuts Thai text into chunks
// (kPunctuation). The three lists are written into a private work folder
// (mkdtemp), handed to build_thai_dictionary and removed, also on failure.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "mvcjk/c_mdic.h"
#include "mvcjk/thai.h"
#include "mvstd/d_string.h"
#include "mvstd/temp_file.h"
#include "resource_build.h"

namespace {

// Compounds as their parts joined by "/": the segmenter gives the parts.
const char* const kCompounds[] = {
    "โรง/เรียน",   "รถ/ไฟ",        "น้ำ/แข็ง",     "ตู้/เย็น",   "มหา/วิทยาลัย", "ภาษา/ไทย",
    "ประเทศ/ไทย", "โทรศัพท์/มือ/ถือ", "โรง/พยาบาล", "สนาม/บิน", "ห้อง/สมุด",    "คอม/พิวเตอร์",
};
// Space, ASCII and Thai punctuation. The hyphen and ฯ stay inside words
// (listed names are hyphenated; ฯ ends abbreviations such as กรุงเทพฯ).
const char* const kPunctuation[] = {" ", ".",  ",", "!", "?", ":", ";", "(",
                                    ")", "\"", "'", "ๆ", "๏", "๚", "๛"};

using resource_build::fail;

// Removes the work folder when it goes.
struct work_folder {
  std::string path;
  ~work_folder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

int build_th(const std::string& dic, const std::string& out) {
  std::ifstream in(dic);
  if (!in) return fail("cannot read", dic);
  std::set<std::string> words;
  std::string line;
  std::getline(in, line);  // the count
  while (std::getline(in, line)) {
    const std::string w = line.substr(0, line.find('/'));
    if (!w.empty() && w.back() == '\r') continue;
    if (!w.empty()) words.insert(w);
  }
  if (words.empty()) return fail("no words in", dic);
  d_string* name = new_d_string(64);
  const char* folder = name != nullptr ? temp_dir(name) : nullptr;
  work_folder work{folder != nullptr ? folder : ""};
  free_d_string(name);
  if (work.path.empty()) return fail("cannot make", "a work folder");
  const std::string word_file = work.path + "/words.txt",
                    compound_file = work.path + "/compounds.txt",
                    punct_file = work.path + "/punctuation.txt";
  {
    std::ofstream w(word_file), c(compound_file), p(punct_file);
    for (const std::string& x : words) w << x << '\n';
    for (const char* x : kCompounds) c << x << '\n';
    for (const char* x : kPunctuation) p << x << '\n';
    w.close();
    c.close();
    p.close();
    if (!w || !c || !p) return fail("cannot write the lists in", work.path);
  }
  const std::string path = out + "/th.seg";
  if (!build_thai_dictionary(path.c_str(), word_file.c_str(), punct_file.c_str(),
                             compound_file.c_str(), work.path.c_str(), nullptr)) {
    std::remove(path.c_str());
    return fail("cannot build", path);
  }
  std::printf("th: %zu words, %zu compounds\n", words.size(), std::size(kCompounds));
  return 0;
}
