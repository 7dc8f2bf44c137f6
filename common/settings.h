// The settings every stage shares: verbose messages, the worker thread count and the game
// directory. Stage options live with their stage (the BSP stage's options, the vis and light
// settings).
#pragma once

#include <string>

struct ProcessSettings {
  // Messages of level MSG_VERBOSE are printed only when set.
  bool verbose = false;
  // Requested worker threads: -1 until decided; stage option parsers store the requested value
  // here and SetDefaultThreadCount settles it.
  int numthreads = -1;
  // The game directory: always ends in '/', with '/' as the only separator once set.
  std::string gamedir;
};

extern ProcessSettings& settings;

// Sets settings.verbose for the lifetime of the scope and puts the earlier value back after.
class VerboseScope {
 public:
  explicit VerboseScope(bool verbose) : saved_(settings.verbose) { settings.verbose = verbose; }
  ~VerboseScope() { settings.verbose = saved_; }
  VerboseScope(const VerboseScope&) = delete;
  VerboseScope& operator=(const VerboseScope&) = delete;

 private:
  bool saved_;
};

void ResetProcessSettings();
