#pragma once

#include <QString>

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

private:
    static void* symbol(void* library, const char* name);
};

} // namespace platform
