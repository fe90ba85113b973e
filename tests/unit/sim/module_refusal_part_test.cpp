// The run summary's part about the last module file the launcher refused.
#include <gtest/gtest.h>

#include <cstring>

#include "module_check/module_refusal.h"
#include "module_refusal_part.h"

namespace module_refusal_part_test {

TEST(ModuleRefusalPart, TellsTheLastRefusalInTheLaunchersWordsAndItsFields) {
    // The last refusal is kept outside the test, so it is cleared here first and again at the end;
    // with nothing kept the summary has no such part.
    module_refusal_reset();
    EXPECT_FALSE(sim::module_refusal_summary_part());

    ModuleRefusal refusal = {};
    std::strcpy(refusal.path, "E:\\mre\\vesksm.vsm");
    refusal.cause = MODULE_REFUSAL_SIGNATURE;
    refusal.signature = MODULE_SIG_KEY_ID_MISMATCH;
    std::strcpy(refusal.signed_by, "1A2B");
    std::strcpy(refusal.trusted, "3C4D");
    module_refusal_keep(&refusal, false);
    auto part = sim::module_refusal_summary_part();
    ASSERT_TRUE(part);
    // For a key id mismatch the line names both keys, signed_by first and then trusted. The two
    // ids differ, so a swap would show.
    EXPECT_EQ(part->line, "E:\\mre\\vesksm.vsm refused: signed by key 1A2B, sm.pub holds 3C4D");
    EXPECT_EQ(part->fields.name(), "module_refused");
    EXPECT_EQ(part->fields.fields().size(), 5u);
    module_refusal_reset();
}

} // namespace module_refusal_part_test
