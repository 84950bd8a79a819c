/*
 * Lets code act on the concrete class of a provider it holds only as an IResourceProvider, without
 * casts. The caller passes a visitor to the provider's visit, which hands its own pointer back to
 * the visitor, and the pointer's static type picks the overload. MarkerProvider implements visit
 * with an empty body, so a marker class that does not override it reaches no operation here.
 */
#pragma once
// One operation per provider class: a provider's visit calls the operation of its own
// class. Every operation does nothing unless a visitor overrides it.

namespace BV::Diorel::Features::NN::Providers {
// Forward declarations are enough because the operations take pointers and never look inside the
// classes, so including this header does not pull in the provider headers.
class FaceCropTextureProvider;
class RectCropTextureProvider;
class ObjectTrackingTextureProvider;
}  // namespace BV::Diorel::Features::NN::Providers

namespace BV::Diorel::Resources {

class AnimatedTextureFileProvider;
class BinFileProvider;
class AvatoonTextureProvider;
class CameraTextureProvider;
class DepthTextureProvider;
class MattingTextureProvider;
class EnvironmentMapTextureProvider;
class ImagePickerTextureProvider;
class FaceImagePickerTextureProvider;
class FaceInsetRenderObjectProvider;
class WorldRenderObjectProvider;
class FaceTextureProvider;
class FacelessTextureProvider;
class FileAudioTrackProvider;
class FileParticlesProvider;
class FileRenderObjectProvider;
class FileScriptProvider;
class FileShaderProvider;
class FileTextureProvider;
class MaskTextureProvider;
class MeshRenderObjectProvider;
class MipmapTextureProvider;
class NeuralQuorEffectTextureProvider;
class NeuralFaceEffectTextureProvider;
class BaseNeuralFaceEffectTextureProvider;
class OpticalFlowTextureProvider;
class ProceduralTextureProvider;
class RenderTargetProvider;
class DepthStencilRenderTargetProvider;
class TextProvider;
class ProxyTextureProvider;
class VideoTextureProvider;
class AudioEffectProvider;
class FileBasedMarkerProvider;
class QuorcodeMarkerProvider;
class ScreenTextureProvider;
class SegmentationTextureProvider;
class EmojiTextureProvider;
class LegacyFaceMeshProvider;
class FaceRenderObjectProvider;
class PlatformSegmentationTextureProvider;
class ExternalStreamTextureProvider;

// A visitor that declares one visit of its own hides the other overloads for calls made through
// its own type; calls through this base still find them all. A using-declaration in the visitor
// brings them back.
class IResourceProviderVisitor {
public:
    virtual ~IResourceProviderVisitor() = default;
    // The overload is fixed at compile time, so a provider class has to call it from its own visit
    // body, where its pointer has the exact type. A subclass that inherits visit arrives here as
    // its parent class. A new provider class needs both a forward declaration above and an
    // overload here.
    virtual void visit(AnimatedTextureFileProvider*) {}
    virtual void visit(BinFileProvider*) {}
    virtual void visit(AvatoonTextureProvider*) {}
    virtual void visit(CameraTextureProvider*) {}
    virtual void visit(DepthTextureProvider*) {}
    virtual void visit(MattingTextureProvider*) {}
    virtual void visit(EnvironmentMapTextureProvider*) {}
    virtual void visit(ImagePickerTextureProvider*) {}
    virtual void visit(FaceImagePickerTextureProvider*) {}
    virtual void visit(FaceInsetRenderObjectProvider*) {}
    virtual void visit(WorldRenderObjectProvider*) {}
    virtual void visit(FaceTextureProvider*) {}
    virtual void visit(FacelessTextureProvider*) {}
    virtual void visit(FileAudioTrackProvider*) {}
    virtual void visit(FileParticlesProvider*) {}
    virtual void visit(FileRenderObjectProvider*) {}
    virtual void visit(FileScriptProvider*) {}
    virtual void visit(FileShaderProvider*) {}
    virtual void visit(FileTextureProvider*) {}
    virtual void visit(MaskTextureProvider*) {}
    virtual void visit(MeshRenderObjectProvider*) {}
    virtual void visit(MipmapTextureProvider*) {}
    virtual void visit(NeuralQuorEffectTextureProvider*) {}
    virtual void visit(NeuralFaceEffectTextureProvider*) {}
    virtual void visit(BaseNeuralFaceEffectTextureProvider*) {}
    virtual void visit(OpticalFlowTextureProvider*) {}
    virtual void visit(ProceduralTextureProvider*) {}
    virtual void visit(RenderTargetProvider*) {}
    virtual void visit(DepthStencilRenderTargetProvider*) {}
    virtual void visit(TextProvider*) {}
    virtual void visit(ProxyTextureProvider*) {}
    virtual void visit(VideoTextureProvider*) {}
    virtual void visit(AudioEffectProvider*) {}
    virtual void visit(FileBasedMarkerProvider*) {}
    virtual void visit(QuorcodeMarkerProvider*) {}
    virtual void visit(ScreenTextureProvider*) {}
    virtual void visit(SegmentationTextureProvider*) {}
    virtual void visit(EmojiTextureProvider*) {}
    virtual void visit(LegacyFaceMeshProvider*) {}
    virtual void visit(FaceRenderObjectProvider*) {}
    virtual void visit(PlatformSegmentationTextureProvider*) {}
    // The qualified names matter: these classes are declared in another namespace, and the same
    // bare name declared under Resources would be a different type that their pointers do not
    // convert to.
    virtual void visit(Features::NN::Providers::FaceCropTextureProvider*) {}
    virtual void visit(Features::NN::Providers::RectCropTextureProvider*) {}
    virtual void visit(Features::NN::Providers::ObjectTrackingTextureProvider*) {}
    virtual void visit(ExternalStreamTextureProvider*) {}
};

}  // namespace BV::Diorel::Resources
