// WebView2.h includes "EventToken.h"; MinGW-w64 ships the same declarations as eventtoken.h,
// and on a case-sensitive file system the one name does not find the other.
#pragma once
#include <eventtoken.h>
