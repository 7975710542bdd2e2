#pragma once
// The subcommands of zelvor-cli. Each takes the words after its name and
// returns the process exit status: 0 done, 1 could not write or read a file,
// 2 bad usage or a value the form would refuse.
#include <string>
#include <vector>

namespace zelvor::cli {

using Args = std::vector<std::string>;

int RunCalc(const Args& args);
int RunPlot(const Args& args);
int RunPicture(const Args& args);

}  // namespace zelvor::cli
