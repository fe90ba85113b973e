// What a tool prints for --version: the project's version and the commit it was built from.
#pragma once

// "1.0.0"
const char *build_version(void);
// "e2f3bfc1a2b3", with "-dirty" when the tree had uncommitted changes, or "unknown commit"
const char *build_commit(void);
