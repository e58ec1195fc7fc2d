// tavro_world: the fixture world for the whole product.
//
//   tavro_world hosts    the world's host names as one hosts(5) line (for TAVRO_NETNS_HOSTS)
//   tavro_world env      the product's configuration for the world, one NAME=value a line
//   tavro_world serve [--log FILE] [--offer-update] [--media DIR] [--data DIR] [--recipes DIR]
//                     [--plugins DIR] [--key FILE] [--key-id ID] [--version V] [--ready-file FILE]
//                        serves every service until SIGINT or SIGTERM; must run inside the system
//                        tests' network namespace (tests/net/netns-run.sh with TAVRO_NETNS_HOSTS
//                        naming the hosts line), which provides TAVRO_TEST_PKI_DIR. Prints
//                        "world: ready" once it listens. The defaults are this build's own files.
//
// scripts/world.sh puts it all together; tests/world/fixture/ does the same for tests.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "hosts.hpp"
#include "world.hpp"

namespace {

using namespace tavro::world;

int usage() {
  std::cerr << "usage: tavro_world hosts | env | serve [--log FILE] [--offer-update] [--media DIR] [--data DIR]\n"
               "                   [--recipes DIR] [--plugins DIR] [--key FILE] [--key-id ID] [--version V]\n"
               "                   [--ready-file FILE]\n";
  return 2;
}

int serve(int argc, char** argv) {
  WorldOptions options = WorldOptions::build_defaults();
  std::string ready_file;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--log") {
      options.log_file = value();
    } else if (arg == "--offer-update") {
      options.offer_update = true;
    } else if (arg == "--media") {
      options.media_dir = value();
    } else if (arg == "--data") {
      options.data_dir = value();
    } else if (arg == "--recipes") {
      options.catalogue.recipes = value();
    } else if (arg == "--plugins") {
      options.catalogue.plugins = value();
    } else if (arg == "--key") {
      options.catalogue.key_file = value();
    } else if (arg == "--key-id") {
      options.catalogue.key_id = value();
    } else if (arg == "--version") {
      options.installed_version = value();
    } else if (arg == "--ready-file") {
      ready_file = value();
    } else {
      return usage();
    }
  }
  const char* pki = std::getenv("TAVRO_TEST_PKI_DIR");
  if (pki == nullptr) {
    std::cerr << "tavro_world: run me inside the test network namespace (tests/net/netns-run.sh)\n";
    return 97;
  }
  options.pki_dir = pki;

  // The signals that end the world are taken by sigwait below, on this thread only.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  World world(options);
  std::cout << "world: ready" << std::endl;
  if (!ready_file.empty()) std::ofstream(ready_file) << "ready\n";
  int signal = 0;
  sigwait(&stop, &signal);
  std::cout << "world: stopping" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  try {
    if (command == "hosts") {
      std::cout << kAddress;
      for (const auto& h : kHosts) std::cout << ' ' << h.name;
      std::cout << '\n';
      return 0;
    }
    if (command == "env") {
      for (const auto& h : kHosts) {
        if (!h.variable.empty()) std::cout << h.variable << '=' << h.value << '\n';
      }
      for (const auto& s : kSettings) std::cout << s.variable << '=' << s.value << '\n';
      std::cout << "TAVRO_TMDB_READ_TOKEN=" << kTmdbReadToken << '\n';
      return 0;
    }
    if (command == "serve") return serve(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tavro_world: " << e.what() << '\n';
    return 1;
  }
  return usage();
}
