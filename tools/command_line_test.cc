// The command line: options anywhere, help and version on standard output, and every
// mistake named in its message with exit status 2.
#include "tools/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tools/commands.h"

namespace recman_tools {
namespace {

// Tests the command line at two levels. The first test calls parse_command_line and compares the
// fields it fills; the others go through run, which calls run_recman with temporary files and
// returns the exit status with both texts. The cases are tables, and SCOPED_TRACE adds the
// arguments to a failure so that the row at fault can be found.
TEST(CommandLine, OptionsMayStandAnywhereInEitherSpelling) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> operands;
    int key;
    unsigned given;
  } cases[] = {
      {{"save", "A", "B", "--key", "3"}, {"A", "B"}, 3, kOptKey},
      {{"--key=3", "save", "A", "B"}, {"A", "B"}, 3, kOptKey},
      {{"save", "-k", "12", "A", "B"}, {"A", "B"}, 12, kOptKey},
      {{"save", "A", "--phys", "B"}, {"A", "B"}, 0, kOptPhysical},
      {{"create", "A", "B", "--replace"}, {"A", "B"}, 0, kOptReplace},
      // After "--" a name that begins with a dash is an operand.
      {{"stat", "--", "--odd.dat"}, {"--odd.dat"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CommandLine line;
    std::string error;
    // ASSERT stops at the first command line that fails to parse, since the fields compared below
    // would mean nothing then.
    ASSERT_TRUE(parse_command_line(c.args, line, error)) << error;
    EXPECT_EQ(line.operands, c.operands);
    EXPECT_EQ(line.options.key, c.key);
    EXPECT_EQ(line.given, c.given);
  }
}

struct Outcome {
  int status;
  std::string out, err;
};

// The text lambda closes the file it reads, so it can be called only once for each stream.
Outcome run(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int status = run_recman(args, out, err);
  auto text = [](std::FILE* f) {
    std::string t;
    std::rewind(f);
    // c is an int so that EOF stays distinct from a byte of 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) t += static_cast<char>(c);
    std::fclose(f);
    return t;
  };
  return {status, text(out), text(err)};
}

TEST(CommandLine, HelpAndVersionGoToStandardOutputWithExitZero) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    SCOPED_TRACE(args[0]);
    Outcome r = run(args);
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.err, "");
    // Every command of the table is listed.
    for (const Command& c : command_table())
      EXPECT_NE(r.out.find(std::string("recman ") + c.name + " "), std::string::npos) << c.name;
  }
  // save lacks its operands here, yet --help must still win and exit with zero.
  Outcome r = run({"save", "--help"});
  EXPECT_EQ(r.status, kExitOk);
  // rfind with position 0 can match only at the start of the text, so this tests how the output
  // begins.
  EXPECT_EQ(r.out.rfind("usage: recman save FILE OUTPUT [--key N | --physical]\n", 0), 0u) << r.out;
  r = run({"--version"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out.rfind("recman " PELRIX_VERSION, 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

// A message is searched for anywhere in the error text, so a row may give just a part of it. Where
// it ends in a newline, nothing may follow on that line: "--frob=2" must be reported as "--frob",
// without its value.
TEST(CommandLine, MistakesAreNamedWithExitTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "recman: no command given\n"},
      {{"frob", "x"}, "recman: unknown command \"frob\"\n"},
      {{"stat", "x", "--frob"}, "recman: unknown option --frob\n"},
      {{"stat", "x", "--frob=2"}, "recman: unknown option --frob\n"},
      {{"stat", "-z", "x"}, "recman: unknown option -z\n"},
      {{"save", "a", "b", "--key"}, "recman: option --key needs a value\n"},
      {{"save", "a", "b", "--key", "24"}, "recman: --key needs a key number from 0 to 23"},
      {{"save", "a", "b", "-k", "x1"}, "not \"x1\""},
      {{"create", "a", "b", "--key", "1"}, "recman: --key does not go with create\n"},
      {{"stat", "a", "--replace"}, "recman: --replace does not go with stat\n"},
      {{"save", "a", "b", "--key", "1", "--physical"}, "--key and --physical exclude each other"},
      {{"save", "a"}, "recman: save takes FILE OUTPUT\nusage: recman save FILE OUTPUT"},
      {{"stat", "a", "b"}, "recman: stat takes FILE, not \"b\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace recman_tools
