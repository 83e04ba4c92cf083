list(APPEND VELUNE_TEST_SOURCES
  assistant/assistant_fixture.cpp
  assistant/chat_server.cpp
  assistant/api_keys_test.cpp
  assistant/body_text_test.cpp
  assistant/chat_test.cpp
  assistant/keyring_test.cpp
  assistant/profile_store_test.cpp
)
