#include "platform/OnDemandLibrary.h"

#include <gtest/gtest.h>

using platform::OnDemandLibrary;

TEST(OnDemandLibrary, OpensWhatIsThereAndSaysWhyNotOtherwise)
{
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
            EXPECT_EQ(OnDemandLibrary::function<void (*)()>(library, "tavrinNoSuchFunction"), nullptr) << c.name;
            // Asking again gives the same loaded library.
            EXPECT_EQ(c.module ? OnDemandLibrary::openModule(c.name) : OnDemandLibrary::openSystem(c.name), library);
        } else {
            EXPECT_EQ(library, nullptr) << c.name;
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
    }
    EXPECT_EQ(OnDemandLibrary::function<void (*)()>(nullptr, "zlibVersion"), nullptr);
}
