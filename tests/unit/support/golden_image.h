// Screens compared with stored PNG images. On a mismatch the expected, actual and
// difference images are written to GOLDEN_OUT_DIR (or the system's temporary folder);
// with UPDATE_GOLDEN=1 in the environment the stored image is rewritten instead, unless the
// test has failed already.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "gfx/canvas.h"

namespace test {

// name is a file under tests/fixtures/golden/, e.g. "splash-176x220-downloading.png".
::testing::AssertionResult matches_golden(const host::gfx::Canvas &actual, const std::string &name);

} // namespace test
