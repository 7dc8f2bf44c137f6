#include "common/platform.h"

std::string ShortPathName(const std::string& path) { return path; }
