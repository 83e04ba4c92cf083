#pragma once
// The words for what the lower layers report. They name the message and its details; the layer
// that talks to the user chooses the words (commands/wording.cpp) and installs them before any
// command runs, so no text the user reads is fixed below it.

#include <initializer_list>
#include <string>
#include <string_view>

namespace velune {

enum class Message {
  // Reading files.
  not_regular_file,
  not_regular_file_fifo,
  not_regular_file_socket,
  not_regular_file_device,
  foreign_directory,              // {path} {uid}
  link_target_directory_missing,  // {link} {target}
  // JSON documents.
  json_byte_order_mark,
  json_invalid_utf8,
  json_too_deep,  // {depth}
  json_invalid,
  // HTTP.
  http_client_load_failed,  // {library} {reason}
  http_client_init_failed,  // {reason}
  http_client_create_failed,
  http_header_create_failed,
  http_header_name_invalid,
  http_header_value_invalid,    // {name}
  http_header_value_not_ascii,  // {name}
  http_body_too_large,          // {MiB}
  http_stalled_seconds,         // {seconds}
  http_stalled_milliseconds,    // {milliseconds}
  http_stopped,
  http_relay_start_failed,  // {reason}
  http_relay_ended,         // {exit code}
  http_relay_garbled,
  http_relay_request_garbled,
  // Key protection.
  master_key_corrupt,        // {path}
  master_key_create_failed,  // {path} {reason}
  master_key_unreadable,     // {path}
  sodium_unavailable,
  keyring_no_answer,
  keyring_gone_for_kept_key,
  keyring_refused,
};

// A wording: the text of each message, each "{}" standing for the next detail in order.
using Wording = std::string_view (*)(Message message);

// Makes `wording` the one words() uses from now on; answers true. Call it before any thread that
// reports errors starts (the commands layer does so as the program loads).
bool install_wording(Wording wording);

// The installed wording's text for `message` with `details` in its places. Without a wording,
// the message's number and the details, which no user should see.
std::string words(Message message, std::initializer_list<std::string_view> details = {});

}  // namespace velune
