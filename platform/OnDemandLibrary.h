#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <iterator>
#include <span>

namespace platform {

// Libraries loaded the first time a feature uses them, not at every start.
//
// Most runs open a book and never transfer over FTP or print; linking the libraries those features need made
// every start load them and the twenty-odd libraries they bring (TLS, Kerberos, LDAP, SSH, the print system),
// before the first page could be shown. A feature that loads its library here instead pays for it on its first
// use only. Handles are kept for the process's life (never closed): functions and objects of the library may
// be in use anywhere once it is loaded. Every function here may be called from any thread.
class OnDemandLibrary {
public:
    // A library of the system by its file name with the version ("libcurl.so.4"); null when it cannot be
    // loaded, with *error set.
    static void* openSystem(const char* soname, QString* error = nullptr);

    // A module of ours by its file name alone ("libtavrinPrinting.so"), looked for beside the library or program
    // holding this code, then in the lib folder beside the program's bin folder (the build tree and an
    // installation alike); null when it is in neither or cannot be loaded, with *error set.
    static void* openModule(const char* fileName, QString* error = nullptr);

    // The function name of an opened library, or null.
    template <typename Function>
    static Function function(void* library, const char* name)
    {
        return reinterpret_cast<Function>(symbol(library, name));
    }

    // A library of the system and every function of names in it, all or nothing: true with addresses[i] the
    // function names[i]; false, with every address null, the reason in *error and in the system log, when the
    // library cannot be loaded or lacks any of them (a caller never holds part of a library). names and
    // addresses have the same length.
    static bool resolveSystem(const char* soname, std::span<const char* const> names, std::span<void*> addresses,
        QString* error = nullptr);
    // The same for a module of ours, found as openModule finds it.
    static bool resolveModule(const char* fileName, std::span<const char* const> names, std::span<void*> addresses,
        QString* error = nullptr);

private:
    static void* symbol(void* library, const char* name);
    static bool resolve(void* (*open)(const char*, QString*), const char* name, std::span<const char* const> names,
        std::span<void*> addresses, QString* error);
};

// The functions of one system library (or module of ours) a feature calls, loaded together the first time it
// needs them. Table lists them with TAVRIN_ON_DEMAND_FUNCTIONS from an X macro of their names; each becomes a
// member of that name whose type is the declared function's:
//
//   #define FOO_FUNCTIONS(X) X(foo_open) X(foo_read)
//   struct fooTable { TAVRIN_ON_DEMAND_FUNCTIONS(FOO_FUNCTIONS) };
//   const platform::OnDemandFunctions<fooTable>& foo()
//   {
//       static const auto loaded = platform::OnDemandFunctions<fooTable>::loadSystem("libfoo.so.2");
//       return loaded;
//   }
//
// The static local makes the first call from any thread load it, once.
template <typename Table>
struct OnDemandFunctions : Table {
    bool complete = false; // every function was found; otherwise every member is null
    QString error;         // why not, when not complete

    static OnDemandFunctions loadSystem(const char* soname) { return load(&OnDemandLibrary::resolveSystem, soname); }
    static OnDemandFunctions loadModule(const char* fileName)
    {
        return load(&OnDemandLibrary::resolveModule, fileName);
    }

private:
    using Resolver = bool (*)(const char*, std::span<const char* const>, std::span<void*>, QString*);
    static OnDemandFunctions load(Resolver resolver, const char* name)
    {
        OnDemandFunctions f;
        std::array<void*, std::size(Table::functionNames)> addresses {};
        f.complete = resolver(name, std::span<const char* const>(Table::functionNames), addresses, &f.error);
        if (f.complete)
            f.takeAddresses(addresses);
        return f;
    }
};

} // namespace platform

// The members of a table of OnDemandFunctions, from an X macro listing the functions' names: a pointer per
// function, typed as the function declared at global scope by the library's header.
#define TAVRIN_ON_DEMAND_FUNCTIONS(LIST)                                                                               \
    LIST(TAVRIN_ON_DEMAND_POINTER)                                                                                     \
    static constexpr const char* functionNames[] = { LIST(TAVRIN_ON_DEMAND_NAME) };                                    \
    void takeAddresses(std::span<void* const> addresses)                                                               \
    {                                                                                                                  \
        std::size_t index = 0;                                                                                         \
        LIST(TAVRIN_ON_DEMAND_TAKE)                                                                                    \
    }
#define TAVRIN_ON_DEMAND_POINTER(name) decltype(&::name) name = nullptr;
#define TAVRIN_ON_DEMAND_NAME(name) #name,
#define TAVRIN_ON_DEMAND_TAKE(name) name = reinterpret_cast<decltype(name)>(addresses[index++]);
