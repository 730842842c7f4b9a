/*
 * Loads the built plugin module with dlopen and checks its C binding: the factory, the interface
 * table of the instances it makes, and the exported symbols. The fixture opens the module anew for
 * each test and closes it afterwards, so function pointers and instances are valid only within one
 * test. An instance must be released before TearDown, because its code goes away with the module.
 */
#include "folwenPlugin.h"

#include "testHelpers.h"

#include <QFile>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// The module as the host loads it.
class folwenBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray path = QFile::encodeName(tavrintest::binaryDir() + QStringLiteral("/lib/libFolwen.so"));
        // RTLD_NOW resolves the functions at once, so a missing one shows up here and not at the
        // first call. RTLD_LOCAL keeps the module's symbols out of the global scope; they are
        // reached through the handle.
        m_module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        // The skip returns from SetUp, so dlsym is not reached with a null handle, and the test
        // body does not run. TearDown still does, hence its own null check.
        if (!m_module)
            GTEST_SKIP() << "the module is not built: " << dlerror();
        m_factory = reinterpret_cast<folwenFactoryFunction>(dlsym(m_module, "QuickLookGeneratorPluginFactory"));
        ASSERT_NE(m_factory, nullptr);
    }
    void TearDown() override
    {
        if (m_module)
            dlclose(m_module);
    }
    void* m_module = nullptr;
    folwenFactoryFunction m_factory = nullptr;
};

TEST_F(folwenBindingTest, onlyTheGeneratorTypeMakesAnInstanceAndOnlyTheCallbacksInterfaceIsAnswered)
{
    for (const char* other :
        { "", FOLWEN_GENERATOR_CALLBACKS_ID, FOLWEN_FACTORY_ID, "5e2d9680-5022-40fa-b806-43349622e5b9" })
        EXPECT_EQ(m_factory(nullptr, other), nullptr) << other;
    EXPECT_EQ(m_factory(nullptr, nullptr), nullptr);

    auto* instance = static_cast<folwenInstance*>(m_factory(nullptr, FOLWEN_GENERATOR_TYPE_ID));
    ASSERT_NE(instance, nullptr);
    // Starts as a non-null value so that the check for null proves the failed query cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(instance->table->queryInterface(instance, FOLWEN_FACTORY_ID, &out), folwenNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(instance->table->queryInterface(instance, nullptr, &out), folwenNoInterface);

    void* callbacks = nullptr;
    ASSERT_EQ(instance->table->queryInterface(instance, FOLWEN_GENERATOR_CALLBACKS_ID, &callbacks), folwenNoError);
    ASSERT_EQ(callbacks, static_cast<void*>(instance));
    const folwenGeneratorInterface* table = instance->table;
    // The table must hold the very functions the module exports, so a host gets the same code by
    // either way.
    EXPECT_EQ(reinterpret_cast<void*>(table->generateThumbnailForURL), dlsym(m_module, "GenerateThumbnailForURL"));
    EXPECT_EQ(reinterpret_cast<void*>(table->generatePreviewForURL), dlsym(m_module, "GeneratePreviewForURL"));
    EXPECT_EQ(reinterpret_cast<void*>(table->cancelThumbnailGeneration), dlsym(m_module, "CancelThumbnailGeneration"));
    EXPECT_EQ(reinterpret_cast<void*>(table->cancelPreviewGeneration), dlsym(m_module, "CancelPreviewGeneration"));
    // The query added a reference: two releases end it.
    EXPECT_EQ(table->addRef(instance), 3u);
    // The factory hands out one reference and the successful query adds the second, so addRef
    // gives 3; the refused queries added none. After the release that returns 0 the instance must
    // not be used.
    EXPECT_EQ(table->release(instance), 2u);
    EXPECT_EQ(table->release(instance), 1u);
    EXPECT_EQ(table->release(instance), 0u);
}

TEST_F(folwenBindingTest, theModuleExportsTheFiveEntryPointsOnly)
{
    // The fifth entry point is the factory, which SetUp has already looked up.
    for (const char* name :
        { "GenerateThumbnailForURL", "GeneratePreviewForURL", "CancelThumbnailGeneration", "CancelPreviewGeneration" })
        EXPECT_NE(dlsym(m_module, name), nullptr) << name;
    // Nothing of the code inside is reachable from outside.
    for (const char* name : { "folwenGuiDrawCover", "folwenGuiMakePreview", "folwenPdfDrawFirstPage" })
        EXPECT_EQ(dlsym(m_module, name), nullptr) << name;
}

} // namespace
