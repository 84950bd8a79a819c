#include <gtest/gtest.h>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/DiorelContext.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/LensContext.h"

using namespace BV::Diorel;

TEST(LensContext, BackEndRootPathAndSessions) {
    LensContextSettings settings;
    settings.rootPath = "/lenses/a/";
    auto gl = LensContext::create(settings);
    EXPECT_EQ(gl->lensRootPath, "/lenses/a//");
    EXPECT_EQ(gl->graphicsApi, 0);
    EXPECT_EQ(gl->sharedResources, &DiorelContext::current()->getGLSharedResources());
    EXPECT_EQ(&DiorelContext::current()->getGLSharedResources(), &DiorelContext::current()->getGLSharedResources());
    settings.metalSupported = true;
    auto metal = LensContext::create(settings);
    EXPECT_EQ(metal->graphicsApi, 1);
    EXPECT_EQ(metal->sharedResources, &DiorelContext::current()->getMtlSharedResources());
    EXPECT_EQ(metal->shared_from_this(), metal);

    {
        LensContext::Session first(gl);
        EXPECT_EQ(Infrastructure::SharedResources::currentOrNull(), gl->sharedResources);
        try {
            LensContext::Session second(*metal);
            ADD_FAILURE();
        } catch (const BV::Exception& e) {
            EXPECT_STREQ(e.what(), "Current Resolver is already set.");
        }
    }
    EXPECT_EQ(Infrastructure::SharedResources::currentOrNull(), nullptr);
    LensContext::Session again(metal);
    EXPECT_THROW(LensContext::Session(std::shared_ptr<LensContext>()), BV::Exception);
}
