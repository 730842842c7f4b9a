// The libcurl functions the FTP transport calls, loaded from libcurl the first time a transfer starts.
// libcurl brings some twenty libraries (TLS, Kerberos, LDAP, SSH, HTTP/2, IDN) that a run reading local books
// never uses; linked, they were all loaded and relocated at every start before the first page. These definitions
// take the place of libcurl's inside this library only (they are hidden), so nothing links libcurl.
//
// Every transfer starts with curl_global_init and a handle from curl_multi_init or curl_easy_init, which fail
// (no handle) when libcurl cannot be loaded whole; the other functions then answer with curl's own error
// for a bad handle instead of calling into a library that is not there.
#include "platform/OnDemandLibrary.h"

// The definitions below call the loaded functions by the same names as curl's type-checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8, "libcurl 7 and 8 are libcurl.so.4");

#define TAVRIN_CURL_HIDDEN __attribute__((visibility("hidden")))

namespace {

#define TAVRIN_CURL_FUNCTIONS(X)                                                                                       \
    X(curl_global_init)                                                                                                \
    X(curl_easy_init)                                                                                                  \
    X(curl_easy_cleanup)                                                                                               \
    X(curl_easy_setopt)                                                                                                \
    X(curl_easy_getinfo)                                                                                               \
    X(curl_multi_init)                                                                                                 \
    X(curl_multi_setopt)                                                                                               \
    X(curl_multi_add_handle)                                                                                           \
    X(curl_multi_remove_handle)                                                                                        \
    X(curl_multi_perform)                                                                                              \
    X(curl_multi_socket_action)                                                                                        \
    X(curl_multi_timeout)                                                                                              \
    X(curl_multi_info_read)

struct curlTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(TAVRIN_CURL_FUNCTIONS)
};
using curlFunctions = platform::OnDemandFunctions<curlTable>;

// Loaded once, on the first call from any thread; complete only when the library and every function were found.
const curlFunctions& functions()
{
    static const curlFunctions loaded = curlFunctions::loadSystem("libcurl.so.4");
    return loaded;
}

// An option's one argument, read as curl reads it: the option number's range says its type.
template <typename Call>
auto withOptionArgument(int option, va_list arguments, Call call)
{
    if (option < CURLOPTTYPE_OBJECTPOINT)
        return call(va_arg(arguments, long));
    if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        return call(va_arg(arguments, curl_off_t));
    if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T)
        return call(va_arg(arguments, void (*)()));
    return call(va_arg(arguments, void*)); // object pointers and blobs
}

} // namespace

extern "C" {

TAVRIN_CURL_HIDDEN CURLcode(curl_global_init)(long flags)
{
    const curlFunctions& f = functions();
    return f.complete ? f.curl_global_init(flags) : CURLE_FAILED_INIT;
}

TAVRIN_CURL_HIDDEN CURL*(curl_easy_init)(void)
{
    const curlFunctions& f = functions();
    return f.complete ? f.curl_easy_init() : nullptr;
}

TAVRIN_CURL_HIDDEN void(curl_easy_cleanup)(CURL* handle)
{
    const curlFunctions& f = functions();
    if (f.complete)
        f.curl_easy_cleanup(handle);
}

TAVRIN_CURL_HIDDEN CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...)
{
    const curlFunctions& f = functions();
    if (!f.complete)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    const CURLcode result = withOptionArgument(
        option, arguments, [&](auto value) { return f.curl_easy_setopt(handle, option, value); });
    va_end(arguments);
    return result;
}

TAVRIN_CURL_HIDDEN CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...)
{
    const curlFunctions& f = functions();
    if (!f.complete)
        return CURLE_FAILED_INIT;
    // Every piece of information is written through one pointer.
    va_list arguments;
    va_start(arguments, info);
    void* target = va_arg(arguments, void*);
    va_end(arguments);
    return f.curl_easy_getinfo(handle, info, target);
}

TAVRIN_CURL_HIDDEN CURLM*(curl_multi_init)(void)
{
    const curlFunctions& f = functions();
    return f.complete ? f.curl_multi_init() : nullptr;
}

TAVRIN_CURL_HIDDEN CURLMcode(curl_multi_setopt)(CURLM* handle, CURLMoption option, ...)
{
    const curlFunctions& f = functions();
    if (!f.complete)
        return CURLM_BAD_HANDLE;
    va_list arguments;
    va_start(arguments, option);
    const CURLMcode result = withOptionArgument(
        option, arguments, [&](auto value) { return f.curl_multi_setopt(handle, option, value); });
    va_end(arguments);
    return result;
}

#define TAVRIN_CURL_FORWARD(result, failed, name, parameters, arguments)                                              \
    TAVRIN_CURL_HIDDEN result(name) parameters                                                                         \
    {                                                                                                                  \
        const curlFunctions& f = functions();                                                                          \
        return f.complete ? f.name arguments : failed;                                                                 \
    }

TAVRIN_CURL_FORWARD(CURLMcode, CURLM_BAD_HANDLE, curl_multi_add_handle, (CURLM * multi, CURL* easy), (multi, easy))
TAVRIN_CURL_FORWARD(CURLMcode, CURLM_BAD_HANDLE, curl_multi_remove_handle, (CURLM * multi, CURL* easy), (multi, easy))
TAVRIN_CURL_FORWARD(CURLMcode, CURLM_BAD_HANDLE, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
TAVRIN_CURL_FORWARD(CURLMcode, CURLM_BAD_HANDLE, curl_multi_socket_action,
    (CURLM * multi, curl_socket_t socket, int mask, int* running), (multi, socket, mask, running))
TAVRIN_CURL_FORWARD(CURLMcode, CURLM_BAD_HANDLE, curl_multi_timeout, (CURLM * multi, long* timeout),
    (multi, timeout))
TAVRIN_CURL_FORWARD(CURLMsg*, nullptr, curl_multi_info_read, (CURLM * multi, int* left), (multi, left))

#undef TAVRIN_CURL_FORWARD

} // extern "C"
