list(APPEND VELUNE_TEST_SOURCES
  assistant/assistant_fixture.cpp
  assistant/chat_server.cpp
  assistant/api_keys_test.cpp
  assistant/api_keys_posix_test.cpp
  assistant/body_text_test.cpp
  assistant/chat_test.cpp
  assistant/chat_posix_test.cpp
  assistant/chat_stream_test.cpp
  assistant/keyring_test.cpp
  assistant/profile_store_test.cpp
  assistant/profile_store_posix_test.cpp
)
# What keeps a machine's keyring out of AssistantTest on each system; Linux's file also holds
# the private keyring and buses of the keyring tests.
if(WIN32)
  list(APPEND VELUNE_TEST_SOURCES assistant/assistant_fixture_windows.cpp)
else()
  list(APPEND VELUNE_TEST_SOURCES assistant/keyring_fixture.cpp)
endif()
