/*
 * Checks loading shared libraries at run time, from a single lookup up to tables of typed function
 * pointers. System libraries are opened by soname and the program's own modules by plain file
 * name; both report a failure through an error text. A table is filled completely or not at all,
 * so callers need to test only its complete flag before calling through it. The tests rely on zlib
 * and on the printing module being present, and use invented names for the failures.
 */
#include "platform/OnDemandLibrary.h"
#include "platform/SystemLog.h"
#include "platform/printing/printModule.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

#include <zlib.h>

using platform::OnDemandLibrary;

TEST(OnDemandLibrary, OpensWhatIsThereAndSaysWhyNotOtherwise)
{
    // A null function marks a library that must not open; the loop then expects a null handle and
    // a reason.
    const struct {
        bool module;
        const char* name;
        const char* function; // a function the library has, when it is there
    } cases[] = {
        { false, "libz.so.1", "zlibVersion" },
        { false, "libtavrin-missing.so.7", nullptr },
        { true, "libtavrinPrinting.so", "tavrinPrintModulePrint" },
        { true, "libtavrinMissingModule.so", nullptr },
        // A module's name is a file name beside ours, never a path that reaches elsewhere.
        { true, "../lib/libtavrinMissingModule.so", nullptr },
    };
    for (const auto& c : cases) {
        QString error;
        void* library = c.module ? OnDemandLibrary::openModule(c.name, &error) : OnDemandLibrary::openSystem(c.name, &error);
        if (c.function) {
            ASSERT_NE(library, nullptr) << c.name << ": " << error.toStdString();
            EXPECT_NE(OnDemandLibrary::function<void (*)()>(library, c.function), nullptr) << c.name;
            // An opened library that lacks the function gives null, so a handle alone doesn't
            // promise that a function exists.
            EXPECT_EQ(OnDemandLibrary::function<void (*)()>(library, "tavrinNoSuchFunction"), nullptr) << c.name;
            // Asking again gives the same loaded library.
            EXPECT_EQ(c.module ? OnDemandLibrary::openModule(c.name) : OnDemandLibrary::openSystem(c.name), library);
        } else {
            EXPECT_EQ(library, nullptr) << c.name;
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
    }
    // A null handle is accepted and gives null, so the result of a failed open can be passed
    // straight on.
    EXPECT_EQ(OnDemandLibrary::function<void (*)()>(nullptr, "zlibVersion"), nullptr);
}

// Declared for a table that asks for a function no library has; never called, so never linked.
extern "C" int tavrinNoSuchFunction(int);

namespace {

// Every line the system log is given while the capture lives.
struct capturedLog {
    capturedLog()
    {
        // Installing a sink returns the one it replaces, kept here for the destructor. The new
        // sink captures this, so it must not stay installed after the capture is gone.
        previous = platform::setSystemLogSink([this](const QString& line) { lines.append(line); });
    }
    ~capturedLog() { platform::setSystemLogSink(previous); }
    QStringList lines;
    platform::SystemLogSink previous;
};

// The list applies X to each function name; the table macro turns every entry into a pointer
// member of the same name, so a list and its table can't drift apart.
#define ZLIB_FUNCTIONS(X) X(zlibVersion) X(crc32)
struct zlibTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(ZLIB_FUNCTIONS)
};
// The missing name stands between two that zlib has, so both a function found before the failure
// and one after it are checked for being left null.
#define ZLIB_AND_MISSING_FUNCTIONS(X) X(crc32) X(tavrinNoSuchFunction) X(zlibVersion)
struct zlibAndMissingTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(ZLIB_AND_MISSING_FUNCTIONS)
};

#define PRINT_MODULE_FUNCTIONS(X) X(tavrinPrintModulePrint) X(tavrinPrintModulePageLayout)
struct printModuleTable {
    TAVRIN_ON_DEMAND_FUNCTIONS(PRINT_MODULE_FUNCTIONS)
};

} // namespace

TEST(OnDemandLibrary, aTableOfAModulesFunctionsIsLoadedWholeOrNotAtAll)
{
    const auto printing = platform::OnDemandFunctions<printModuleTable>::loadModule("libtavrinPrinting.so");
    ASSERT_TRUE(printing.complete) << printing.error.toStdString();
    EXPECT_TRUE(printing.error.isEmpty());
    EXPECT_NE(printing.tavrinPrintModulePrint, nullptr);
    EXPECT_NE(printing.tavrinPrintModulePageLayout, nullptr);

    capturedLog log;
    // The second name points at a module that exists under its plain name, but the path in front
    // of it makes the load fail.
    for (const char* name : { "libtavrinMissingModule.so", "../lib/libtavrinPrinting.so" }) {
        const auto absent = platform::OnDemandFunctions<printModuleTable>::loadModule(name);
        EXPECT_FALSE(absent.complete) << name;
        EXPECT_EQ(absent.tavrinPrintModulePrint, nullptr) << name;
        EXPECT_EQ(absent.tavrinPrintModulePageLayout, nullptr) << name;
        EXPECT_TRUE(absent.error.contains(QString::fromUtf8(name))) << absent.error.toStdString();
    }
    // One line for each of the two failed loads; the capture began after the successful one.
    EXPECT_EQ(log.lines.size(), 2) << log.lines.join(u'\n').toStdString();
}

TEST(OnDemandLibrary, aTableOfFunctionsIsLoadedWholeAndCalled)
{
    const auto zlib = platform::OnDemandFunctions<zlibTable>::loadSystem("libz.so.1");
    ASSERT_TRUE(zlib.complete) << zlib.error.toStdString();
    EXPECT_TRUE(zlib.error.isEmpty());
    ASSERT_NE(zlib.zlibVersion, nullptr);
    ASSERT_NE(zlib.crc32, nullptr);
    // The library's own answers, through the loaded functions.
    EXPECT_EQ(zlib.zlibVersion()[0], ZLIB_VERSION[0]);
    const char check[] = "123456789";
    // The standard check input for CRC-32 and its published result; the length 9 leaves out the
    // terminating zero. A wrongly bound pointer would hardly produce this value.
    EXPECT_EQ(zlib.crc32(0, reinterpret_cast<const Bytef*>(check), 9), 0xCBF43926u);
}

TEST(OnDemandLibrary, aTableMissingALibraryOrOneFunctionHoldsNoneAndSaysWhich)
{
    capturedLog log;
    const auto lacking = platform::OnDemandFunctions<zlibAndMissingTable>::loadSystem("libz.so.1");
    EXPECT_FALSE(lacking.complete);
    // Nothing half-resolved: the functions the library has are not held either.
    EXPECT_EQ(lacking.crc32, nullptr);
    EXPECT_EQ(lacking.tavrinNoSuchFunction, nullptr);
    EXPECT_EQ(lacking.zlibVersion, nullptr);
    EXPECT_TRUE(lacking.error.contains(QStringLiteral("libz.so.1"))) << lacking.error.toStdString();
    EXPECT_TRUE(lacking.error.contains(QStringLiteral("tavrinNoSuchFunction"))) << lacking.error.toStdString();

    const auto absent = platform::OnDemandFunctions<zlibTable>::loadSystem("libtavrin-missing.so.7");
    EXPECT_FALSE(absent.complete);
    EXPECT_EQ(absent.zlibVersion, nullptr);
    EXPECT_EQ(absent.crc32, nullptr);
    EXPECT_TRUE(absent.error.contains(QStringLiteral("libtavrin-missing.so.7"))) << absent.error.toStdString();

    // Each reason reaches the system log as well.
    ASSERT_EQ(log.lines.size(), 2) << log.lines.join(u'\n').toStdString();
    // The log line may hold more than the reason, so it is searched for the error text. The lines
    // come in the order of the two loads.
    EXPECT_TRUE(log.lines[0].contains(lacking.error));
    EXPECT_TRUE(log.lines[1].contains(absent.error));
}

TEST(OnDemandLibrary, resolvingNamesFillsEveryPlaceOrNone)
{
    const struct {
        const char* soname;
        std::vector<const char*> names;
        std::size_t places;
        bool resolved;
    } cases[] = {
        { "libz.so.1", { "zlibVersion", "crc32", "adler32" }, 3, true },
        { "libz.so.1", { "zlibVersion", "tavrinNoSuchFunction", "adler32" }, 3, false },
        { "libtavrin-missing.so.7", { "zlibVersion" }, 1, false },
        // Places that do not match the names are a mistake of the caller, answered without loading anything.
        { "libz.so.1", { "zlibVersion", "crc32" }, 3, false },
    };
    int earlier = 0; // what the places held before: none of it is left
    for (const auto& c : cases) {
        // Every place starts with a non-null address, so a failed call has to clear them actively;
        // places left untouched would show up in the check below.
        std::vector<void*> addresses(c.places, &earlier);
        QString error;
        EXPECT_EQ(OnDemandLibrary::resolveSystem(c.soname, c.names, addresses, &error), c.resolved) << c.soname;
        for (void* address : addresses)
            EXPECT_EQ(address != nullptr, c.resolved) << c.soname << " " << c.names.size();
        // An error text is given exactly when resolving fails, including the case with 2 names for
        // 3 places.
        EXPECT_EQ(error.isEmpty(), c.resolved) << error.toStdString();
    }
}
