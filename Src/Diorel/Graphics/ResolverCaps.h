#pragma once
// What a render back end can do and where its shader sources lie; built once
// by its resolver and read through SharedResources::current().

#include <cstdint>
#include <string>
#include <vector>

namespace BV::Diorel::Rendering {

struct ResolverCaps {
    static constexpr std::int32_t MAX_COLOR_RENDER_TARGETS = 4;

    ResolverCaps(std::string platformShaderFolder, std::vector<std::string> shaderSearchFolders, std::string backendTag,
                 bool isOpenGLES3, bool noTextureFlip, bool shaderProfileFlag, std::int32_t colorRenderTargetCount,
                 bool indexedBlending, bool depthFromTracking, std::int32_t maxTextureSize)
        : platformShaderFolder(std::move(platformShaderFolder)),
          shaderSearchFolders(std::move(shaderSearchFolders)),
          backendTag(std::move(backendTag)),
          isOpenGLES3(isOpenGLES3),
          noTextureFlip(noTextureFlip),
          shaderProfileFlag(shaderProfileFlag),
          colorRenderTargetCount(colorRenderTargetCount <= MAX_COLOR_RENDER_TARGETS ? colorRenderTargetCount
                                                                                    : MAX_COLOR_RENDER_TARGETS),
          indexedBlending(indexedBlending),
          depthFromTracking(depthFromTracking),
          maxTextureSize(maxTextureSize) {}

    const std::string platformShaderFolder;
    const std::vector<std::string> shaderSearchFolders;
    const std::string backendTag;
    const bool isOpenGLES3;
    const bool noTextureFlip;      // false: texture consumers flip rows
    const bool shaderProfileFlag;  // hardware alpha to coverage: no stipple test into multisampled targets
    const std::int32_t colorRenderTargetCount;
    const bool indexedBlending;
    const bool depthFromTracking;
    const std::int32_t maxTextureSize;
};

}  // namespace BV::Diorel::Rendering
