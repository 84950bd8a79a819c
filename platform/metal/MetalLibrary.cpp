/*
 * Compiles one GLSL source into SPIR-V for up to two stages and reads back from the binary what a
 * caller needs to bind resources to them. Library::newLibraryWithSource runs compile once for each
 * stage the source mentions; compile hands its SPIR-V to reflect, and the Vulkan shader module is
 * created only after reflection succeeds. The results live in a Function::Impl held by shared
 * pointer, which the Function objects handed out later share. Constant values are kept on the
 * individual Function, so one compiled stage can serve several sets of them. Failures of shaderc
 * or SPIRV-Cross come back as a null pointer plus a message.
 */
#include "platform/metal/MetalLibrary.h"

#include "platform/metal/internal/VulkanObjects.h"

#include <shaderc/shaderc.h>
#include <spirv_cross/spirv_cross_c.h>

#include <cstring>

namespace Mtl {

namespace {

// Owns a SPIRV-Cross context for the length of one reflection. Every handle, list and name string
// obtained through the compiler belongs to this context and dies with it, so anything meant to
// outlast the Reflector has to be copied. Copying is disabled because two owners would destroy the
// same context twice.
struct Reflector {
    spvc_context context = nullptr;
    spvc_compiler compiler = nullptr;
    std::string error;
    explicit Reflector(const std::vector<std::uint32_t>& spirv) {
        spvc_context_create(&context);
        spvc_parsed_ir ir = nullptr;
        // The short circuit skips creating the compiler when parsing fails, which leaves
        // `compiler` null; callers must look at `error` before using it. The size passed is a
        // count of 32-bit words, not bytes. The message is copied into a std::string because the
        // context owns the original.
        if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
            spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
                SPVC_SUCCESS)
            error = spvc_context_get_last_error_string(context);
    }
    ~Reflector() { spvc_context_destroy(context); }
    Reflector(const Reflector&) = delete;
    Reflector& operator=(const Reflector&) = delete;
};

// Maps a SPIRV-Cross type to a DataType by base type, then by columns and vector size (rows). A
// GLSL mat4x3 has 4 columns of 3 rows, so columns is 4, vector is 3 and the result is Float4x3.
// Shapes without an entry, such as mat2x3 or uvec2, give None. Array dimensions are not looked at,
// so callers handle those first.
DataType scalarType(spvc_type type) {
    const spvc_basetype base = spvc_type_get_basetype(type);
    const unsigned vector = spvc_type_get_vector_size(type);
    const unsigned columns = spvc_type_get_columns(type);
    if (base == SPVC_BASETYPE_FP32) {
        if (columns == 1)
            return vector == 1   ? DataType::Float
                   : vector == 2 ? DataType::Float2
                   : vector == 3 ? DataType::Float3
                                 : DataType::Float4;
        if (columns == 2 && vector == 2)
            return DataType::Float2x2;
        if (columns == 3 && vector == 3)
            return DataType::Float3x3;
        if (columns == 3 && vector == 4)
            return DataType::Float3x4;
        if (columns == 4 && vector == 3)
            return DataType::Float4x3;
        if (columns == 4 && vector == 4)
            return DataType::Float4x4;
        return DataType::None;
    }
    if (base == SPVC_BASETYPE_INT32)
        return vector == 1   ? DataType::Int
               : vector == 2 ? DataType::Int2
               : vector == 3 ? DataType::Int3
                             : DataType::Int4;
    if (base == SPVC_BASETYPE_UINT32 && vector == 1)
        return DataType::UInt;
    if (base == SPVC_BASETYPE_BOOLEAN)
        return DataType::Bool;
    return DataType::None;
}

// Declared ahead because reflectStruct and reflectMember call each other to descend into nested
// structs.
std::shared_ptr<StructType> reflectStruct(spvc_compiler compiler, spvc_type_id typeId);

// Fills one member of a struct from the layout recorded in the SPIR-V. Names are looked up by the
// parent's type id, while offset, size and stride are looked up by its type handle, hence both
// parameters.
void reflectMember(spvc_compiler compiler, spvc_type parent, spvc_type_id parentId, unsigned index,
                   StructMember& member) {
    const spvc_type_id memberId = spvc_type_get_member_type(parent, index);
    const spvc_type type = spvc_compiler_get_type_handle(compiler, memberId);
    const char* name = spvc_compiler_get_member_name(compiler, parentId, index);
    member.name = name ? name : "";
    unsigned offset = 0;
    spvc_compiler_type_struct_member_offset(compiler, parent, index, &offset);
    member.offset = offset;
    std::size_t size = 0;
    // The size leaves out trailing padding: a vec3 at offset 0 has size 12, and a float after it
    // can start at offset 12. Positions must therefore come from `offset`, not from summing sizes.
    spvc_compiler_get_declared_struct_member_size(compiler, parent, index, &size);
    member.size = static_cast<std::uint32_t>(size);
    const unsigned dimensions = spvc_type_get_num_array_dimensions(type);
    // The base type is the member's type with its array dimensions stripped, so the struct test
    // also works for arrays of structs.
    const spvc_type_id baseId = spvc_type_get_base_type_id(type);
    const spvc_type base = spvc_compiler_get_type_handle(compiler, baseId);
    const bool isStruct = spvc_type_get_basetype(base) == SPVC_BASETYPE_STRUCT;
    if (dimensions == 0) {
        if (isStruct) {
            member.dataType = DataType::Struct;
            member.structType = reflectStruct(compiler, baseId);
        } else {
            member.dataType = scalarType(type);
        }
        return;
    }
    member.dataType = DataType::Array;
    member.arrayType = std::make_shared<ArrayType>();
    unsigned stride = 0;
    // The stride comes from the block layout and can exceed the element size. For `float w[4]` in
    // a std140 block the stride is 16, arrayLength is 4 and elementType is Float.
    spvc_compiler_type_struct_member_array_stride(compiler, parent, index, &stride);
    member.arrayType->stride = stride;
    member.arrayType->arrayLength = spvc_type_get_array_dimension(type, 0);
    if (dimensions > 1) {
        // Arrays of arrays: the element is itself an array, which the renderer refuses.
        member.arrayType->elementType = DataType::Array;
        // The inner ArrayType stays at its defaults; inner dimensions are not reflected.
        member.arrayType->elementArray = std::make_shared<ArrayType>();
    } else if (isStruct) {
        member.arrayType->elementType = DataType::Struct;
        member.arrayType->elementStruct = reflectStruct(compiler, baseId);
    } else {
        member.arrayType->elementType = scalarType(base);
    }
}

std::shared_ptr<StructType> reflectStruct(spvc_compiler compiler, spvc_type_id typeId) {
    auto result = std::make_shared<StructType>();
    const spvc_type type = spvc_compiler_get_type_handle(compiler, typeId);
    const unsigned count = spvc_type_get_num_member_types(type);
    result->members.resize(count);
    for (unsigned i = 0; i < count; ++i)
        reflectMember(compiler, type, typeId, i, result->members[i]);
    return result;
}

// Copies the resource list so it can be used in a range-for; a kind with no resources gives an
// empty vector. The copied entries still hold name pointers into the context, so they are valid
// only while the Reflector lives.
std::vector<spvc_reflected_resource> resourcesOf(spvc_compiler compiler, spvc_resources resources,
                                                 spvc_resource_type kind) {
    const spvc_reflected_resource* list = nullptr;
    std::size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources, kind, &list, &count);
    return std::vector<spvc_reflected_resource>(list, list + count);
}

// Fills the constants, attributes, arguments, bindings and block sizes of a function whose `spirv`
// and `vertex` are already set. Returns false with `error` set when the SPIR-V can't be parsed,
// before anything in the function is changed.
bool reflect(Function::Impl& function, std::string& error) {
    Reflector reflector(function.spirv);
    if (!reflector.error.empty()) {
        error = reflector.error;
        return false;
    }
    spvc_compiler compiler = reflector.compiler;
    const spvc_specialization_constant* constants = nullptr;
    std::size_t constantCount = 0;
    spvc_compiler_get_specialization_constants(compiler, &constants, &constantCount);
    for (std::size_t i = 0; i < constantCount; ++i) {
        FunctionConstant constant;
        const char* name = spvc_compiler_get_name(compiler, constants[i].id);
        constant.name = name ? name : "";
        constant.index = constants[i].constant_id;
        // A specialization constant carries no type of its own in the list, so the type is taken
        // from its default value. `index` is the constant_id from the shader, not the position in
        // this list.
        const spvc_constant handle = spvc_compiler_get_constant_handle(compiler, constants[i].id);
        const spvc_type type = spvc_compiler_get_type_handle(compiler, spvc_constant_get_type(handle));
        constant.type = scalarType(type);
        // Keyed by name; emplace keeps the first entry if a name repeats.
        function.constants.emplace(constant.name, constant);
    }

    spvc_resources resources = nullptr;
    spvc_compiler_create_shader_resources(compiler, &resources);
    // Stage inputs are vertex attributes only in the vertex stage; in a fragment shader they are
    // values interpolated from the previous stage, so they are left out.
    if (function.vertex)
        for (const auto& input : resourcesOf(compiler, resources, SPVC_RESOURCE_TYPE_STAGE_INPUT)) {
            VertexAttribute attribute;
            attribute.name = input.name;
            attribute.attributeIndex = spvc_compiler_get_decoration(compiler, input.id, SpvDecorationLocation);
            attribute.attributeType = scalarType(spvc_compiler_get_type_handle(compiler, input.type_id));
            function.attributes.push_back(attribute);
        }
    for (const auto& block : resourcesOf(compiler, resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER)) {
        Argument argument;
        argument.name = block.name;
        argument.type = ArgumentType::Buffer;
        argument.index = spvc_compiler_get_decoration(compiler, block.id, SpvDecorationBinding);
        argument.bufferDataType = DataType::Struct;
        std::size_t size = 0;
        spvc_compiler_get_declared_struct_size(compiler, spvc_compiler_get_type_handle(compiler, block.base_type_id),
                                               &size);
        argument.bufferDataSize = static_cast<std::uint32_t>(size);
        // base_type_id is used rather than type_id because member names and offsets are attached
        // to the bare struct type, without pointers or arrays around it.
        argument.bufferStructType = reflectStruct(compiler, block.base_type_id);
        function.arguments.push_back(argument);
        function.bindings[argument.index] = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        function.blockSizes[argument.index] = size;
    }
    for (const auto& block : resourcesOf(compiler, resources, SPVC_RESOURCE_TYPE_STORAGE_BUFFER)) {
        Argument argument;
        argument.name = block.name;
        argument.type = ArgumentType::Buffer;
        argument.index = spvc_compiler_get_decoration(compiler, block.id, SpvDecorationBinding);
        // Storage blocks are reported as a plain array, with no struct layout, no data size and no
        // entry in blockSizes.
        argument.bufferDataType = DataType::Array;
        function.arguments.push_back(argument);
        function.bindings[argument.index] = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    }
    for (const auto& image : resourcesOf(compiler, resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE)) {
        Argument argument;
        argument.name = image.name;
        argument.type = ArgumentType::Texture;
        const std::uint32_t binding = spvc_compiler_get_decoration(compiler, image.id, SpvDecorationBinding);
        // Arguments carry the index within the texture range, while `bindings` below is keyed by
        // the raw Vulkan binding. A texture at TEXTURE_BINDING_BASE + 3 gets index 3 but is stored
        // under the full number. The subtraction is unsigned, so shaders must place textures at or
        // above the base.
        argument.index = binding - TEXTURE_BINDING_BASE;
        const spvc_type type = spvc_compiler_get_type_handle(compiler, image.type_id);
        const SpvDim dim = spvc_type_get_image_dimension(type);
        // The first match wins: 3D and cube are settled by dimension before the arrayed flag is
        // read, and the arrayed flag is read before multisampling.
        if (dim == SpvDim3D)
            argument.textureType = TextureType::Type3D;
        else if (dim == SpvDimCube)
            argument.textureType = TextureType::TypeCube;
        else if (spvc_type_get_image_arrayed(type))
            argument.textureType = TextureType::Type2DArray;
        else if (spvc_type_get_image_multisampled(type))
            argument.textureType = TextureType::Type2DMultisample;
        else
            argument.textureType = TextureType::Type2D;
        function.arguments.push_back(argument);
        function.bindings[binding] = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    }
    for (const auto& sampler : resourcesOf(compiler, resources, SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS)) {
        Argument argument;
        argument.name = sampler.name;
        argument.type = ArgumentType::Sampler;
        const std::uint32_t binding = spvc_compiler_get_decoration(compiler, sampler.id, SpvDecorationBinding);
        // Same split as for textures: the index is relative to SAMPLER_BINDING_BASE, and the map
        // key is the raw binding.
        argument.index = binding - SAMPLER_BINDING_BASE;
        function.arguments.push_back(argument);
        function.bindings[binding] = VK_DESCRIPTOR_TYPE_SAMPLER;
    }
    return true;
}

// Builds one stage from the shared source. Returns null with `error` set when compilation or
// reflection fails.
std::shared_ptr<Function::Impl> compile(const std::shared_ptr<DeviceImpl>& device, const std::string& source,
                                        bool vertex, std::string& error) {
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    shaderc_compile_options_set_source_language(options, shaderc_source_language_glsl);
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_3);
    // Lets inputs and outputs without an explicit location compile; reflection later reads the
    // assigned locations back.
    shaderc_compile_options_set_auto_map_locations(options, true);
    // Both stages come from the same text, so the macro selects which section the preprocessor
    // keeps.
    const char* stageMacro = vertex ? "VERTEX_SHADER" : "FRAGMENT_SHADER";
    shaderc_compile_options_add_macro_definition(options, stageMacro, std::strlen(stageMacro), "1", 1);
    // "vs_main" and "fs_main" serve here only as the file name shown in error messages; the GLSL
    // entry point is `main`.
    shaderc_compilation_result_t result = shaderc_compile_into_spv(
        compiler, source.data(), source.size(), vertex ? shaderc_vertex_shader : shaderc_fragment_shader,
        vertex ? "vs_main" : "fs_main", "main", options);
    std::shared_ptr<Function::Impl> function;
    if (shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success) {
        function = std::make_shared<Function::Impl>();
        function->name = vertex ? "vs_main" : "fs_main";
        function->vertex = vertex;
        const auto* words = reinterpret_cast<const std::uint32_t*>(shaderc_result_get_bytes(result));
        // shaderc reports the length in bytes, so it is divided by 4 to get words. The copy must
        // happen before the result is released, since the result owns the bytes.
        function->spirv.assign(words, words + shaderc_result_get_length(result) / 4);
        function->device = device;
    } else {
        error = shaderc_result_get_error_message(result);
    }
    shaderc_result_release(result);
    shaderc_compile_options_release(options);
    shaderc_compiler_release(compiler);
    // The shaderc objects are already released here, so this early return leaks nothing, and
    // `module` is still unset when the Impl is destroyed.
    if (function && !reflect(*function, error))
        return nullptr;
    if (function) {
        auto info = make<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
        info.codeSize = function->spirv.size() * 4;
        info.pCode = function->spirv.data();
        check(vkCreateShaderModule(device->device, &info, nullptr, &function->module), "vkCreateShaderModule");
    }
    return function;
}

}  // namespace

// The Impl holds a shared pointer to its device, so the VkDevice is still there when the module is
// destroyed. `module` is null when reflection failed.
Function::Impl::~Impl() {
    if (module)
        vkDestroyShaderModule(device->device, module, nullptr);
}

// Stores a value as 32 raw bits with its type, keeping one entry per index: setting index 2 twice
// leaves only the second value. `value` must point to at least 4 readable bytes unless the type is
// Bool.
void FunctionConstantValues::setConstantValue(const void* value, DataType type, std::uint32_t index) {
    Value v{index, type, 0};
    // A C++ bool is a single byte, so it is widened to 1 or 0 instead of copying 4 bytes. Other
    // types keep their bit pattern: a Float of 1.0 is stored as 0x3F800000.
    if (type == DataType::Bool)
        v.bits = *static_cast<const bool*>(value) ? 1u : 0u;
    else
        std::memcpy(&v.bits, value, 4);
    for (auto& existing : values_)
        if (existing.index == index) {
            existing = v;
            return;
        }
    values_.push_back(v);
}

const std::string& Function::name() const { return impl_->name; }
bool Function::isVertex() const { return impl_->vertex; }
const std::map<std::string, FunctionConstant>& Function::functionConstants() const { return impl_->constants; }
const std::vector<VertexAttribute>& Function::vertexAttributes() const { return impl_->attributes; }
const std::vector<Argument>& Function::arguments() const { return impl_->arguments; }

// Stages are detected by searching the text for the macro names, so any mention counts, even in a
// comment. One failing stage discards the whole library; a source that mentions neither gives a
// library without functions. `error` may be null.
std::shared_ptr<Library> Library::newLibraryWithSource(const std::shared_ptr<Device>& device, const std::string& source,
                                                       Error* error) {
    auto library = std::make_shared<Library>();
    library->device_ = device;
    std::string message;
    // A stage whose section the source lacks has no function; either present section must compile.
    if (source.find("VERTEX_SHADER") != std::string::npos) {
        library->vertex_ = compile(device->impl(), source, true, message);
        if (!library->vertex_) {
            if (error)
                error->description = message;
            return nullptr;
        }
    }
    if (source.find("FRAGMENT_SHADER") != std::string::npos) {
        library->fragment_ = compile(device->impl(), source, false, message);
        if (!library->fragment_) {
            if (error)
                error->description = message;
            return nullptr;
        }
    }
    return library;
}

std::shared_ptr<Function> Library::newFunctionWithName(const std::string& name) const {
    // The mixed shared_ptr and nullptr branches make this a temporary, whose life the const
    // reference extends. An unknown name and an absent stage both give null.
    const auto& impl = name == "vs_main" ? vertex_ : name == "fs_main" ? fragment_ : nullptr;
    return impl ? std::make_shared<Function>(impl) : nullptr;
}

std::shared_ptr<Function> Library::newFunctionWithName(const std::string& name, const FunctionConstantValues& values,
                                                       Error* error) const {
    auto function = newFunctionWithName(name);
    if (!function) {
        if (error)
            error->description = "Function " + name + " not found in the library";
        return nullptr;
    }
    // The values go on the Function just created, not on the shared Impl, so other Functions of
    // the same stage are unaffected.
    function->constants_ = values;
    return function;
}

}  // namespace Mtl
