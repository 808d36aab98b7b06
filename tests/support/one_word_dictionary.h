#pragma once
// A Hunspell dictionary of one word, written as `name`.aff and `name`.dic into a folder: which
// of several was loaded shows in its word.

#include <filesystem>
#include <fstream>
#include <string>

namespace vo::test {

inline void write_one_word_dictionary(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& word) {
  std::ofstream(folder / (name + ".aff")) << "SET UTF-8\n";
  std::ofstream(folder / (name + ".dic")) << "1\n" << word << "\n";
}

}  // namespace vo::test
