#pragma once
// For programs that must run inside the system tests' private network namespace but are started
// like any other (benchmarks): run the program again through netns-run.sh when it is outside.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tavro::test_net {

// Returns when already inside (TAVRO_TEST_PKI_DIR is set); otherwise replaces the process with
// `bash netns_run pki_tool <this program> <args...>`, or returns false when that cannot start.
inline bool enter_network_namespace(int argc, char** argv, const char* netns_run, const char* pki_tool) {
  if (std::getenv("TAVRO_TEST_PKI_DIR") != nullptr) return true;
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<char*> args{const_cast<char*>("bash"), const_cast<char*>(netns_run), const_cast<char*>(pki_tool),
                          self.data()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execvp("bash", args.data());
  std::perror("cannot run netns-run.sh");
  return false;
}

}  // namespace tavro::test_net
