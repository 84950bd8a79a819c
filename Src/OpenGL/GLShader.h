#pragma once
// A linked GL program of the render back end, owned and shared by its users:
// the program is deleted when the last holder lets go. Holders (materials) may
// outlive the render context that built it, so it keeps no pointer to one.

#include <cstdint>
#include <map>
#include <string>

namespace BV::Diorel::Rendering {

class GLShader {
public:
    // Takes ownership of the linked program, makes it current through the
    // render context's state cache and reads its active attributes and uniforms.
    explicit GLShader(std::uint32_t program);
    ~GLShader();
    GLShader(const GLShader&) = delete;
    GLShader& operator=(const GLShader&) = delete;

    void bind();
    std::uint32_t getProgram() const { return program_; }
    int attributeLocation(const std::string& name) const;
    int uniformLocation(const std::string& name) const;
    const std::map<std::string, int>& attributes() const { return attributes_; }
    const std::map<std::string, int>& uniforms() const { return uniforms_; }

private:
    std::uint32_t program_;
    std::map<std::string, int> attributes_;
    std::map<std::string, int> uniforms_;
};

}  // namespace BV::Diorel::Rendering
