list(APPEND VELUNE_CORE_SOURCES
  src/assistant/profile_store.cpp
  src/assistant/chat.cpp
)
