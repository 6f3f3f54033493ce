// The options and environment variables that --help, the manual pages and
// the README name stay one set: --help names what brevia's page names, and
// the README what either page names (plica's page adds what plica alone
// reads). A name one of them gives and another lacks fails, saying which
// lack it and where each names its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "brevia/options.h"

namespace {

using Names = std::set<std::string>;

// What one source names, and the place in it that is read, for the message.
struct Named {
  std::string source;
  std::string where;
  Names options;
  Names variables;
};

std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(BREVIA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a line, split at blanks and commas.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line + " ") {
    if (c == ' ' || c == '\t' || c == ',') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

bool IsOption(const std::string& word) { return word.size() >= 2 && word[0] == '-'; }

bool IsVariable(const std::string& word) {
  if (word.empty() || word[0] < 'A' || word[0] > 'Z') return false;
  for (const char c : word)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// An option's names end at "=" or at an argument's name: "--max=N" is --max.
std::string OptionName(const std::string& word) { return word.substr(0, word.find('=')); }

// --help: under "Options" a line that begins "  -" names options in its
// first column, the words before the gap of two blanks ("  -h, --help  ...");
// under "Environment:" a line that begins with two blanks and a capital names
// a variable first. Each block ends at an empty line.
Named FromHelp(const std::string& help) {
  Named named{"--help", "the option lines under \"Options\" and \"Environment:\"", {}, {}};
  enum { kNone, kOptions, kEnvironment } block = kNone;
  for (const std::string& line : Lines(help)) {
    if (line.empty()) {
      block = kNone;
    } else if (line.starts_with("Options")) {
      block = kOptions;
    } else if (line.starts_with("Environment")) {
      block = kEnvironment;
    } else if (block == kOptions && line.starts_with("  -")) {
      for (const std::string& word : Words(line.substr(2, line.find("  ", 2) - 2)))
        if (IsOption(word)) named.options.insert(OptionName(word));
    } else if (block == kEnvironment && line.starts_with("  ") && line.size() > 2 &&
               line[2] != ' ') {
      const std::vector<std::string> words = Words(line);
      if (!words.empty() && IsVariable(words[0])) named.variables.insert(words[0]);
    }
  }
  return named;
}

// A manual page: the tag line after each .TP of its OPTIONS and ENVIRONMENT
// sections (".B \-\-best", ".BR \-h \", \" \-\-help", ".B NO_COLOR").
Named FromManual(const std::string& page) {
  Named named{page, ".TP tags under .SH OPTIONS and .SH ENVIRONMENT", {}, {}};
  std::string section;
  bool tag = false;
  for (const std::string& line : Lines(ReadSource(page))) {
    if (line.starts_with(".SH ")) {
      section = line.substr(4);
      tag = false;
      continue;
    }
    if (line == ".TP") {
      tag = true;
      continue;
    }
    if (!tag) continue;
    tag = false;
    // The macro, fonts and quotes go; "\-" is a dash.
    std::string plain;
    for (size_t i = std::min(line.find(' '), line.size()); i < line.size(); ++i) {
      if (line.compare(i, 2, "\\-") == 0) {
        plain += '-';
        ++i;
      } else if (line.compare(i, 2, "\\f") == 0) {
        i += 2;
      } else if (line[i] != '"') {
        plain += line[i];
      }
    }
    for (const std::string& word : Words(plain)) {
      if (section == "OPTIONS" && IsOption(word)) named.options.insert(OptionName(word));
      if (section == "ENVIRONMENT" && IsVariable(word)) named.variables.insert(word);
    }
  }
  return named;
}

constexpr char kReadmeHeading[] = "### Options and environment";

// The README: the first column of the table under kReadmeHeading, every name
// in backticks there ("| `-h`, `--help` | ... |").
Named FromReadme() {
  Named named{"README.md",
              std::string("the first column of the table under \"") + kReadmeHeading + "\"",
              {},
              {}};
  bool under = false;
  for (const std::string& line : Lines(ReadSource("README.md"))) {
    if (line.starts_with("#")) {
      under = line == kReadmeHeading;
      continue;
    }
    if (!under || !line.starts_with("|")) continue;
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    for (size_t open = first.find('`'); open != std::string::npos;) {
      const size_t close = first.find('`', open + 1);
      if (close == std::string::npos) break;
      const std::string name = first.substr(open + 1, close - open - 1);
      if (IsOption(name)) named.options.insert(OptionName(name));
      if (IsVariable(name)) named.variables.insert(name);
      open = first.find('`', close + 1);
    }
  }
  return named;
}

// Both manual pages together: plica's adds the variables plica alone reads.
Named Manuals() {
  Named both{"the manual pages", "man/brevia.1 or man/plica.1", {}, {}};
  for (const char* page : {"man/brevia.1", "man/plica.1"}) {
    const Named one = FromManual(page);
    both.options.insert(one.options.begin(), one.options.end());
    both.variables.insert(one.variables.begin(), one.variables.end());
  }
  return both;
}

// One line for each name that some sources give and others do not.
std::vector<std::string> Differences(const std::vector<Named>& sources, const char* kind,
                                     Names Named::*names) {
  std::map<std::string, std::vector<const Named*>> givers;
  for (const Named& source : sources)
    for (const std::string& name : source.*names) givers[name].push_back(&source);
  std::vector<std::string> lines;
  for (const auto& [name, by] : givers) {
    if (by.size() == sources.size()) continue;
    std::string line = "the " + std::string(kind) + " " + name + " is named by";
    for (const Named* source : by) line += " " + source->source + ",";
    line.back() = ';';
    line += " it is missing from";
    for (const Named& source : sources) {
      bool gives = false;
      for (const Named* giver : by) gives = gives || giver == &source;
      if (!gives) line += " " + source.source + " (" + source.where + "),";
    }
    line.back() = '.';
    lines.push_back(line);
  }
  return lines;
}

TEST(Docs, HelpTheManualPagesAndTheReadmeNameTheSameOptionsAndVariables) {
  const Named help = FromHelp(HelpText());
  const Named page = FromManual("man/brevia.1");
  const Named readme = FromReadme();
  // A source read as naming nothing has lost the place the check reads.
  for (const Named* source : {&help, &page, &readme}) {
    EXPECT_FALSE(source->options.empty())
        << source->source << " names no option where the check reads: " << source->where;
    EXPECT_FALSE(source->variables.empty())
        << source->source << " names no variable where the check reads: " << source->where;
  }
  for (const std::vector<Named>& sources :
       {std::vector<Named>{help, page}, std::vector<Named>{Manuals(), readme}}) {
    for (const std::string& line : Differences(sources, "option", &Named::options))
      ADD_FAILURE() << line;
    for (const std::string& line : Differences(sources, "environment variable", &Named::variables))
      ADD_FAILURE() << line;
  }
}

// The exit statuses --help shows from kExitStatuses, the page's EXIT STATUS
// section and the README's table under "Exit status:" state word for word,
// and nothing besides.
TEST(Docs, TheManualPageAndTheReadmeStateTheExitStatusesOfHelp) {
  // The page's section: each .TP's tag and its paragraph as one line.
  std::vector<std::pair<std::string, std::string>> page;
  bool in_section = false, tag = false;
  for (const std::string& line : Lines(ReadSource("man/brevia.1"))) {
    if (line.starts_with(".SH ")) {
      in_section = line == ".SH EXIT STATUS";
    } else if (!in_section) {
      continue;
    } else if (line == ".TP") {
      tag = true;
    } else if (tag) {
      page.push_back({line.substr(line.find(' ') + 1), ""});
      tag = false;
    } else if (!page.empty()) {
      std::string text = line;
      for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
      page.back().second += (page.back().second.empty() ? "" : " ") + text;
    }
  }
  std::vector<std::pair<std::string, std::string>> readme;
  bool in_table = false;
  for (const std::string& line : Lines(ReadSource("README.md"))) {
    if (line == "| status | when |") {
      in_table = true;
    } else if (in_table && line.starts_with("| ") && line.ends_with(" |")) {
      const size_t bar = line.find(" | ");
      readme.push_back({line.substr(2, bar - 2), line.substr(bar + 3, line.size() - bar - 5)});
    } else if (in_table && !line.starts_with("|")) {
      in_table = false;
    }
  }
  std::vector<std::pair<std::string, std::string>> table;
  for (int i = 0; i < kExitStatusCount; ++i)
    table.push_back({kExitStatuses[i].status, kExitStatuses[i].when});
  EXPECT_EQ(page, table) << "man/brevia.1, .SH EXIT STATUS";
  EXPECT_EQ(readme, table) << "README.md, the table under \"| status | when |\"";
  const std::string help = HelpText();
  EXPECT_NE(help.find("\nExit status:\n  0    every file found"), std::string::npos) << help;
}

// The forms the readers take, so that an option with a short name, an
// argument or two names on a line counts as the option it is, and a name
// in one source only is reported with the sources that lack it.
TEST(Docs, ReadersTakeEveryFormAndReportWhatIsMissing) {
  const Named help = FromHelp(
      "Options, before the patterns:\n"
      "  -h, --help      show this text\n"
      "  --max=N         an argument\n"
      "  --              end the options: --quiet is no option here\n"
      "\n"
      "Environment:\n"
      "  BREVIA_MAX_PIXELS\n"
      "                  the most pixels; NO_COLOR is no variable here\n"
      "  NO_COLOR        when set\n");
  EXPECT_EQ(help.options, (Names{"-h", "--help", "--max", "--"}));
  EXPECT_EQ(help.variables, (Names{"BREVIA_MAX_PIXELS", "NO_COLOR"}));

  const Named other{"other", "its list", {"-h", "--help", "--max"}, {"NO_COLOR"}};
  EXPECT_EQ(Differences({help, other}, "option", &Named::options),
            (std::vector<std::string>{
                "the option -- is named by --help; it is missing from other (its list)."}));
  EXPECT_EQ(
      Differences({help, other}, "environment variable", &Named::variables),
      (std::vector<std::string>{"the environment variable BREVIA_MAX_PIXELS is named by --help; "
                                "it is missing from other (its list)."}));
}

}  // namespace
