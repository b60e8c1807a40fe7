// Command-line use of the recognition and translation pipelines, without a window:
//   qinglan --recognize FILE   prints the text the result box would show for the picture
//   qinglan --translate zh-en|en-zh   translates standard input and prints the result
//   qinglan --help | --version
#pragma once

namespace ql {

// True when there are arguments other than `--capture` (alone or with `--last`): the command line
// handles them, and an option it does not know gets the usage and exit status 2. Without arguments the
// window program starts.
bool IsCommandLineUse(int argc, char** argv);

// Runs the command; 0 on success, 1 when a service step failed (one line on standard error saying which
// service, which address and what went wrong), 2 for wrong arguments.
int RunCommandLine(int argc, char** argv);

}  // namespace ql
