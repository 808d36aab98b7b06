/*
 * Table tests that pin down, as whole strings, the sentence that tells a speech model which terms
 * to expect. A term has to pass is_prompt_term before build_vocab_prompt or build_context_prompt
 * lists it. The first builder takes its terms from the config alone, the second puts extra terms
 * after them. Whole strings are compared, so the order, commas, trimming and closing full stop are
 * all part of what is checked.
 */
#include "text/vocabulary/prompt_terms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

AppConfig config_with(std::vector<std::string> terms, bool vocab_in_prompt = true) {
  AppConfig config;
  config.vocabInPrompt = vocab_in_prompt;
  for (std::string& term : terms) config.vocab.push_back({std::move(term), {}, 0});
  return config;
}

// Ends the names in letters, so `count` must stay within 26 to keep to A-Z: numbered("File", 9)
// runs from FileA to FileI.
std::vector<std::string> numbered(const std::string& stem, int count) {
  std::vector<std::string> terms;
  for (int i = 1; i <= count; ++i) terms.push_back(stem + std::string(1, char('A' + i - 1)));
  return terms;
}

TEST(IsPromptTermTest, Table) {
  struct Case {
    std::string term;
    bool expected;
  };
  // The two runs of "x" mark the upper length limit: 40 characters pass and 41 do not.
  const std::vector<Case> cases = {
      {"kubectl", true},
      {"iPhone", false},
      {"next.js", true},
      {"gpt-4o", true},
      {"src/app", true},
      {"OpenAI", false},
      {"Open AI", false},
      {"npm", false},
      {"ab", false},
      {"useState", false},
      {" React ", true},
      {"   ", false},
      {std::string(40, 'x'), true},
      {std::string(41, 'x'), false},
      {"3d-print", true},
      {"Élan", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    EXPECT_EQ(is_prompt_term(c.term), c.expected);
  }
}

TEST(BuildVocabPromptTest, Table) {
  struct Case {
    const char* name;
    AppConfig config;
    std::string expected;
  };
  // One more than the twelve terms the prompt holds, so TermM must be missing from the expected
  // sentence.
  std::vector<std::string> thirteen = numbered("Term", 13);
  const std::vector<Case> cases = {
      {"off", config_with({"React", "Vite"}, false), ""},
      {"filters_and_trims", config_with({"React", " Vite ", "npm", "ab", "useState"}),
       "The speaker may mention React, Vite."},
      {"none_qualifies", config_with({"npm", "  "}), ""},
      {"first_twelve", config_with(thirteen),
       "The speaker may mention TermA, TermB, TermC, TermD, TermE, TermF, TermG, TermH, "
       "TermI, TermJ, TermK, TermL."},
      {"term_with_own_period", config_with({"React", "Acme Inc."}),
       "The speaker may mention React, Acme Inc.."},
      {"duplicates_kept", config_with({"React", "React"}), "The speaker may mention React, React."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_vocab_prompt(c.config), c.expected);
  }
}

TEST(BuildContextPromptTest, Table) {
  struct Case {
    const char* name;
    AppConfig config;
    std::vector<std::string> extra;
    std::string expected;
  };
  // Extra terms have a limit of their own: of nine files the first eight appear, and FileI is
  // dropped. Full stops that end the vocabulary's part go before more terms follow, so "Acme Inc."
  // is listed as "Acme Inc" here.
  const std::vector<Case> cases = {
      {"off_ignores_extra", config_with({"React"}, false), {"acme-web"}, ""},
      {"appended",
       config_with({"React", "Vite"}),
       {"acme-web", "main.py"},
       "The speaker may mention React, Vite, acme-web, main.py."},
      {"extra_only",
       config_with({"npm"}),
       {"acme-web", "main.py"},
       "The speaker may mention acme-web, main.py."},
      {"no_qualifying_extra",
       config_with({"React", "Vite"}),
       {"git", "x"},
       "The speaker may mention React, Vite."},
      {"both_empty", config_with({}), {}, ""},
      {"first_eight_extra", config_with({}), numbered("File", 9),
       "The speaker may mention FileA, FileB, FileC, FileD, FileE, FileF, FileG, FileH."},
      {"trailing_periods_removed",
       config_with({"React", "Acme Inc."}),
       {"main.py"},
       "The speaker may mention React, Acme Inc, main.py."},
      {"named_twice",
       config_with({"React"}),
       {"React", " React "},
       "The speaker may mention React, React, React."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_context_prompt(c.config, c.extra), c.expected);
  }
}

}  // namespace
}  // namespace vo
