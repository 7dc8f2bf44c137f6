// The mpirun command line that starts zcomp as an MPI job of several ranks on this machine, for
// the tests and the benchmarks: allowed as root, more ranks than processors allowed, the ranks
// not bound to cores (each runs its own threads), shared memory between them.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> LocalMpirun(int ranks) {
  return {"mpirun",
          "--allow-run-as-root",
          "--oversubscribe",
          "--bind-to",
          "none",
          "--mca",
          "btl",
          "self,vader",
          "--mca",
          "btl_vader_single_copy_mechanism",
          "none",
          "-np",
          std::to_string(ranks)};
}
