#include "assistant/assistant_fixture.hpp"

namespace velune::testing {

// The data-protection API involves no keyring: nothing to keep out.
void AssistantTest::keep_off_the_keyring() {}

}  // namespace velune::testing
