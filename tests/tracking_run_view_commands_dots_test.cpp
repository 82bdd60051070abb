// The view commands chosen while Go! runs on dots: see the fixture.
#include "view_commands_fixture.h"

INSTANTIATE_TEST_SUITE_P(Runs, ViewCommandsDuringARun,
                         testing::Combine(testing::Values(Kind::Dots), testing::Values(Where::OnScreen, Where::Hidden)),
                         paramName);
