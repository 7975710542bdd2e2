// zelvor-cli fit and compare over many measured curves: --data repeated or a
// folder, one table of all of them, a bad file named while the others go on,
// and each file's result the one it gives alone, to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/CopperData.h"
#include "tests/support/RunCli.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

using testing_support::RunCli;
using testing_support::RunResult;
using testing_support::TempDir;
using Words = std::vector<std::string>;

// A smooth made-up total yield peaking at `peak` eV; no Vaughan curve gives it exactly.
std::string MadeUpCurve(double height, double peak) {
  std::string text = "# energy, yield\n";
  // E runs 50, 100, ..., 1450, which makes 29 points; the first case below looks for that count
  // after the model's name.
  for (int E = 50; E < 1500; E += 50) {
    // x * exp(1 - x) peaks at x = 1 with the value 1, so the curve tops out near `height` at E =
    // `peak`. The sine adds a ripple of at most 0.02: with height 1.5 and peak 400 the line at 400
    // eV is 400,1.483 instead of 400,1.5.
    const double x = E / peak;
    char line[64];
    std::snprintf(line, sizeof line, "%d,%.4g\n", E, height * x * std::exp(1 - x) + 0.02 * std::sin(E));
    text += line;
  }
  return text;
}

// `text` with every '@' replaced by the folder's path and a slash.
std::string In(const TempDir& dir, std::string text) {
  const std::string folder = dir.path().string() + "/";
  // The search goes on behind the inserted path, so an '@' in the folder's own name is not
  // replaced again. For a folder /tmp/x, "@a.csv" becomes "/tmp/x/a.csv".
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
    text.replace(at, 1, folder);
  return text;
}

// Each of `parts` in `text`, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts, const std::string& what) {
  size_t from = 0;
  for (const std::string& p : parts) {
    const size_t at = text.find(p, from);
    EXPECT_NE(at, std::string::npos) << what << ": '" << p << "' missing or out of order in\n" << text;
    // A missing part leaves `from` where it was, so the parts after it are still looked for and
    // one run reports each that fails. A found part is passed over whole, so two equal parts need
    // two occurrences.
    if (at != std::string::npos) from = at + p.size();
  }
}

TEST(ManyCurves, FilesFoldersBadFilesAndQuoting) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path inside the folder, contents
    Words args;                                               // after "fit --model vaughan --starts 4"; '@' the folder
    // In the cases below 1 means that a file failed or the output could not be created, and 2 that
    // nothing was left to fit. A folder without yield files beside a good file still gives 0.
    int status;
    std::vector<std::string> out;   // in stdout, in this order
    std::vector<std::string> err;   // in stderr, in this order
    std::vector<std::string> never; // in neither
  };
  const std::string a = MadeUpCurve(1.5, 400), b = MadeUpCurve(2.0, 300);
  const std::string twoAtOneEnergy = "100,1.0\n200,1.2\n200,1.3\n";
  // C.DAT comes before a.txt because uppercase letters have the smaller byte values; it also shows
  // that an uppercase ending counts as a yield file.
  const std::vector<Case> cases = {
      {"two files, one row each",
       {{"a.csv", a}, {"b.csv", b}},
       {"--data", "@a.csv", "--data", "@b.csv"},
       0,
       {"fit of 2 files", "file ", "sigma_max", "\n@a.csv  Vaughan  29 ", "\n@b.csv  Vaughan  29 "},
       {},
       {"failed"}},
      {"a folder: its yield files in byte order, hidden and other files left out",
       {{"sub/b.csv", b}, {"sub/a.txt", a}, {"sub/C.DAT", a}, {"sub/.hidden.csv", a}, {"sub/notes.md", a}},
       {"--data", "@sub", "--format", "json"},
       0,
       {"[{\"model\": \"vaughan\"", "\"file\": \"@sub/C.DAT\"", "\"file\": \"@sub/a.txt\"", "\"file\": \"@sub/b.csv\", \"column\": 1, \"angle\": null}}]\n"},
       {},
       {".hidden", "notes.md"}},
      {"a bad file among good ones: named, an error entry, the others written, exit 1",
       {{"a.csv", a}, {"bad.csv", twoAtOneEnergy}, {"b.csv", b}},
       {"--data", "@a.csv", "--data", "@bad.csv", "--data", "@missing.csv", "--data", "@b.csv", "--format", "json"},
       1,
       {"\"file\": \"@a.csv\"", "{\"source\": {\"file\": \"@bad.csv\"", "\"error\": \"energy 200 is also on line 2\", "
        "\"error_kind\": \"format\", \"line\": 3}",
        "{\"source\": {\"file\": \"@missing.csv\"", "\"error_kind\": \"read\"", "\"file\": \"@b.csv\""},
       {"fit: @bad.csv:3: energy 200 is also on line 2\n", "fit: @missing.csv: cannot open: No such file or directory"},
       {}},
      {"the same in the CSV table: an error row in its place",
       {{"a.csv", a}, {"bad.csv", twoAtOneEnergy}},
       {"--data", "@bad.csv", "--data", "@a.csv", "--format", "csv"},
       1,
       {"file,model,sigma_max,sigma_max_lo,sigma_max_hi,Emax,", ",rms,aic,Epmax,dmax,E1,E2,warnings,error\n",
        "@bad.csv,,,", ",line 3: energy 200 is also on line 2\n@a.csv,Vaughan,"},
       {"@bad.csv:3:"},
       {}},
      {"CSV fields with a comma or a quote are quoted, inner quotes doubled",
       {{"we\"ird,name.csv", a}, {"plain.csv", b}},
       {"--data", "@we\"ird,name.csv", "--data", "@plain.csv", "--format", "csv"},
       0,
       {"\n\"@we\"\"ird,name.csv\",Vaughan,", "\n@plain.csv,Vaughan,"},
       {},
       {}},
      {"--output is checked before any fit, and nothing is written",
       {{"a.csv", a}, {"b.csv", b}},
       {"--data", "@a.csv", "--data", "@b.csv", "--output", "@no-such-folder/out.csv"},
       1,
       {},
       {"cannot create a file beside '@no-such-folder/out.csv'"},
       {"Vaughan"}},
      {"an empty folder among files is named, and the files go on",
       {{"empty/notes.md", "x"}, {"a.csv", a}},
       {"--data", "@empty", "--data", "@a.csv"},
       0,
       {"\n@a.csv  Vaughan"},
       {"fit: @empty: no yield files (*.csv, *.txt, *.dat) in this folder\n"},
       {}},
      {"a folder without yield files alone is refused",
       {{"empty/notes.md", "x"}},
       {"--data", "@empty"},
       2,
       {},
       {"fit: no yield files (*.csv, *.txt, *.dat) in @empty (see zelvor-cli fit --help)\n"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, text] : c.files) {
      // Makes the folder for names such as sub/b.csv; for a plain name the parent is the temporary
      // folder itself, and the call changes nothing.
      std::filesystem::create_directories((dir / name).parent_path());
      dir.Write(name, text);
    }
    Words args = {"fit", "--model", "vaughan", "--starts", "4"};
    // The arguments and the expected parts get the folder's path, but `never` is searched as it
    // stands, so its strings must hold no '@'.
    for (const std::string& w : c.args) args.push_back(In(dir, w));
    const RunResult r = RunCli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<std::string> out, err;
    for (const std::string& s : c.out) out.push_back(In(dir, s));
    for (const std::string& s : c.err) err.push_back(In(dir, s));
    ExpectInOrder(r.out, out, "stdout");
    ExpectInOrder(r.err, err, "stderr");
    // ExpectInOrder checks nothing for an empty list, so an empty `out` is taken here to mean that
    // stdout must be empty. An empty `err` makes no such demand.
    if (c.out.empty()) EXPECT_EQ(r.out, "");
    for (const std::string& s : c.never) {
      EXPECT_EQ(r.out.find(s), std::string::npos) << s;
      EXPECT_EQ(r.err.find(s), std::string::npos) << s;
    }
  }
}

// What each file gives alone, joined as the many-file JSON list holds it.
std::string SingleResults(const Words& command, const std::vector<std::string>& files) {
  std::string list = "[";
  for (size_t k = 0; k < files.size(); ++k) {
    Words args = command;
    args.insert(args.end(), {"--data", files[k], "--format", "json"});
    const RunResult one = RunCli(args);
    EXPECT_EQ(one.status, 0) << one.err;
    // Each run ends its object with a newline, which is cut off before joining: "{A}\n" and
    // "{B}\n" become "[{A}, {B}]\n". The result is compared byte for byte, so the separators must
    // be those of the many-file output.
    list += (k ? ", " : "") + one.out.substr(0, one.out.size() - 1);
  }
  return list + "]\n";
}

TEST(ManyCurves, EachResultIsTheFilesOwnToTheBit) {
  TempDir dir;
  const std::vector<std::string> files = {dir.Write("a.csv", MadeUpCurve(1.5, 400)),
                                          dir.Write("b.csv", MadeUpCurve(2.0, 300)),
                                          dir.Write("c.csv", MadeUpCurve(1.2, 650))};
  struct Case {
    Words command;
    size_t files;
  };
  // Alone each fit has every core; together they share them (--threads 3).
  for (const Case& c : {Case{{"fit", "--model", "vaughan"}, 3}, Case{{"fit", "--from", "150"}, 2},
                        Case{{"compare", "--starts", "2", "--iterations", "40"}, 2}}) {
    // Reads the first two words, so a command in this table needs at least two.
    SCOPED_TRACE(c.command[0] + " " + c.command[1]);
    const std::vector<std::string> some(files.begin(), files.begin() + static_cast<long>(c.files));
    Words many = c.command;
    for (const std::string& f : some) many.insert(many.end(), {"--data", f});
    many.insert(many.end(), {"--format", "json", "--threads", "3"});
    const RunResult r = RunCli(many);
    // Stops here on failure, before the single files are run for a comparison that could not hold.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, SingleResults(c.command, some));
  }
}

TEST(ManyCurves, TheCopperFolderAsOneCsvTable) {
  const std::filesystem::path copper = testing_support::CopperDir();
  if (copper.empty()) GTEST_SKIP() << "the shared copper curves are absent";
  const RunResult r = RunCli({"fit", "--model", "vaughan", "--data", copper.string(), "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> rows;
  // The names stand in byte order, the order in which a folder's files are listed. The newline in
  // front and the ending behind tie each one to the start of its row.
  for (const char* name : {"cu_1_eroded", "cu_1_heated", "cu_2_as-received", "cu_2_eroded", "cu_2_heated"})
    rows.push_back("\n" + (copper / name).string() + ".csv,Vaughan,");
  ExpectInOrder(r.out, rows, "csv");
  // The header and five rows: a further yield file in the folder or a line break inside a row
  // would change the count.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 6);
}

}  // namespace
}  // namespace zelvor
