#pragma once
// Runs a program as a user would, with its words passed as they are (no shell),
// and collects its standard output, standard error and exit status. A run that
// cannot start or overruns its deadline is a test failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace zelvor::testing_support {

struct RunOptions {
  // When set, standard output goes to this file (e.g. "/dev/full") instead of being collected.
  std::string stdoutPath;
  // Starts the program with no standard output at all.
  bool closeStdout = false;
  // Variables taken out of the environment, and variables set ("NAME", "value").
  std::vector<std::string> unsetEnv;
  std::vector<std::pair<std::string, std::string>> setEnv;
  // When not negative: the largest file the program may write, in bytes (RLIMIT_FSIZE,
  // with SIGXFSZ ignored so that a write beyond it fails with EFBIG).
  long long fileSizeLimit = -1;
  // When not empty: the folder the program starts in.
  std::string workingDir;
  // The run is killed, and reported as failed, when it takes longer.
  std::chrono::milliseconds deadline = std::chrono::seconds(120);
};

struct RunResult {
  int status = -1;      // exit status; 128 + signal when killed by one; -1 when it did not run or finish
  std::string out, err;
  std::string failure;  // empty when the program ran to its end (also reported to gtest)
};

namespace run_detail {

inline void CloseBoth(int fds[2]) {
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) ::close(fds[i]);
}

inline std::vector<std::string> Environment(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const std::string& u : options.unsetEnv) drop = drop || name == u;
    for (const auto& [n, v] : options.setEnv) drop = drop || name == n;
    if (!drop) env.emplace_back(entry);
  }
  for (const auto& [n, v] : options.setEnv) env.push_back(n + "=" + v);
  return env;
}

inline RunResult RunProgramOnce(const std::string& program, const std::vector<std::string>& args,
                                const RunOptions& options) {
  RunResult result;
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = run_detail::Environment(options);
  std::vector<char*> envp;
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Everything the child needs is made before fork: after it, only calls safe there.
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, execPipe[2] = {-1, -1};
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int outFile = options.stdoutPath.empty()
                          ? -1
                          : ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || (!options.stdoutPath.empty() && outFile < 0) || ::pipe2(outPipe, O_CLOEXEC) != 0 ||
      ::pipe2(errPipe, O_CLOEXEC) != 0 || ::pipe2(execPipe, O_CLOEXEC) != 0) {
    result.failure = std::string("cannot set up the run: ") + std::strerror(errno);
    for (int fd : {in, outFile})
      if (fd >= 0) ::close(fd);
    run_detail::CloseBoth(outPipe);
    run_detail::CloseBoth(errPipe);
    run_detail::CloseBoth(execPipe);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    if (options.closeStdout)
      ::close(1);
    else
      ::dup2(outFile >= 0 ? outFile : outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) {
      const int error = errno;
      (void)!::write(execPipe[1], &error, sizeof error);
      ::_exit(127);
    }
    if (options.fileSizeLimit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execve(argv[0], argv.data(), envp.data());
    const int error = errno;
    (void)!::write(execPipe[1], &error, sizeof error);
    ::_exit(127);
  }
  for (int fd : {in, outFile, outPipe[1], errPipe[1], execPipe[1]})
    if (fd >= 0) ::close(fd);
  if (pid < 0) {
    result.failure = std::string("cannot fork: ") + std::strerror(errno);
    for (int fd : {outPipe[0], errPipe[0], execPipe[0]}) ::close(fd);
    return result;
  }

  const auto until = std::chrono::steady_clock::now() + options.deadline;
  const auto left = [until] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, ms.count()));
  };
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool late = false;
  while (open > 0) {
    const int ready = ::poll(fds, 2, left());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      late = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int raw = 0;
  pid_t waited = 0;
  while (!late && (waited = ::waitpid(pid, &raw, WNOHANG)) == 0) {
    if (left() == 0) {
      late = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (late) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &raw, 0);
    result.failure = program + " did not finish within " + std::to_string(options.deadline.count()) + " ms";
  } else if (waited < 0) {
    result.failure = std::string("cannot wait for ") + program + ": " + std::strerror(errno);
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);

  int execError = 0;
  if (::read(execPipe[0], &execError, sizeof execError) == static_cast<ssize_t>(sizeof execError))
    result.failure = "cannot run " + program + ": " + std::strerror(execError);
  ::close(execPipe[0]);
  if (!result.failure.empty()) return result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return result;
}

}  // namespace run_detail

inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options = {}) {
  RunResult result = run_detail::RunProgramOnce(program, args, options);
  if (!result.failure.empty()) ADD_FAILURE() << result.failure;
  return result;
}

#ifdef ZELVOR_CLI
// zelvor-cli of this build; ZELVOR_CLI is its path, given by the test's target.
inline RunResult RunCli(const std::vector<std::string>& args, const RunOptions& options = {}) {
  return RunProgram(ZELVOR_CLI, args, options);
}
#endif

}  // namespace zelvor::testing_support
