/*
 * Maps each Message to the Chinese text shown for it. command_table.cpp installs command_wording
 * through install_wording during static initialization, so the function must not depend on other
 * globals being ready. The texts are string literals, so the returned views never dangle, and {}
 * marks where a value belongs.
 */
#include "commands/wording.hpp"

namespace velune {

// The switch has no default, which lets a compiler with switch warnings on point out a Message
// that has no text yet.
std::string_view command_wording(Message message) {
  switch (message) {
    case Message::not_regular_file:
      return "不是普通文件";
    case Message::not_regular_file_fifo:
      return "不是普通文件，而是命名管道（FIFO）";
    case Message::not_regular_file_socket:
      return "不是普通文件，而是套接字";
    case Message::not_regular_file_device:
      return "不是普通文件，而是设备";
    case Message::foreign_directory:
      // Placeholders carry no names, so their order is part of the contract: first the directory,
      // then the uid.
      return "拒绝使用 {}：它属于其他用户（uid {}）";
    case Message::link_target_directory_missing:
      return "{} 是指向 {} 的链接，而该文件所在的目录不存在";
    case Message::json_byte_order_mark:
      return "文件以字节顺序标记（BOM）开头";
    case Message::json_invalid_utf8:
      return "文件不是有效的 UTF-8 文本";
    case Message::json_too_deep:
      return "JSON 嵌套超过 {} 层";
    case Message::json_invalid:
      return "文件不是有效的 JSON";
    case Message::http_client_load_failed:
      return "无法加载 HTTP 客户端 ({})：{}";
    case Message::http_client_init_failed:
      return "无法初始化 HTTP 客户端：{}";
    case Message::http_client_create_failed:
      return "无法创建 HTTP 客户端";
    case Message::http_header_create_failed:
      return "无法创建 HTTP 请求头";
    case Message::http_header_name_invalid:
      return "HTTP 请求头名称无效";
    case Message::http_header_value_invalid:
      return "HTTP 请求头 {} 的值含有换行或其他控制字符";
    case Message::http_header_value_not_ascii:
      return "HTTP 请求头 {} 的值含有非 ASCII 字符";
    case Message::http_body_too_large:
      // The unit is in the text, so the value must be in MiB: 8, not 8388608.
      return "响应过大：超过 {} MiB 上限";
    case Message::http_stalled_seconds:
      // Seconds and milliseconds have separate messages because the unit is fixed in each text.
      return "服务器 {} 秒内没有发送任何数据，请求已中止";
    case Message::http_stalled_milliseconds:
      return "服务器 {} 毫秒内没有发送任何数据，请求已中止";
    case Message::http_stopped:
      return "请求已停止";
    case Message::http_relay_start_failed:
      return "无法启动网络请求进程 desk-http.exe：{}";
    case Message::http_relay_ended:
      return "网络请求进程意外结束（退出码 {}），请求没有完成";
    case Message::http_relay_garbled:
      return "网络请求进程的回答无法解读，请求没有完成";
    case Message::http_relay_request_garbled:
      return "网络请求进程 desk-http.exe "
             "读不懂收到的请求（它与本程序不是同一版本？），请求没有发出";
    case Message::master_key_corrupt:
      return "主密钥文件已损坏：{}";
    case Message::master_key_create_failed:
      return "无法创建主密钥文件 {}：{}";
    case Message::master_key_unreadable:
      return "无法读取主密钥文件 {}";
    case Message::sodium_unavailable:
      return "无法初始化加密库 libsodium";
    case Message::keyring_no_answer:
      // Adjacent literals join into one string with no line break; the space before the closing
      // quote is part of the text.
      return "系统钥匙环（Secret Service）没有及时响应，API Key "
             "未保存；请确认钥匙环已启动并解锁后重试";
    case Message::keyring_gone_for_kept_key:
      return "这个 API Key 原先由系统钥匙环保护，但现在找不到 Secret Service；为免降低保护，"
             "API Key 未保存。请在钥匙环可用时重试";
    case Message::keyring_refused:
      return "无法用系统钥匙环保护 API Key：钥匙环已锁定、解锁被取消或没有及时响应。API Key "
             "未保存；请解锁钥匙环后重试";
  }
  // Reached only by a value that matches no case; it yields an empty view instead of running off
  // the end.
  return {};
}

}  // namespace velune
