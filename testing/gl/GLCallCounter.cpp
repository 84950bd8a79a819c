/*
 * Counts OpenGL calls by swapping libepoxy's function pointers for wrappers. Code built against
 * epoxy's headers calls through global pointers such as epoxy_glBindTexture, so while a
 * GLCallCounter exists the hooked calls land in a wrapper here, which bumps a field of counts_ and
 * passes the arguments on to the driver's function. The constructor zeroes the counts, looks those
 * functions up and hooks the wrappers in; the destructor points epoxy straight at the driver's
 * functions. Counts, flag and saved pointers are all file-wide, hence one counter at a time.
 */
#include "testing/gl/GLCallCounter.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <stdexcept>

namespace BV::Testing {

namespace {

// The wrappers are free functions with no object to reach, so the tallies live here and not in
// GLCallCounter. The increments take no lock.
GLCallCounts counts_;
bool installed_ = false;

// decltype gives the saved pointer the type of epoxy's own variable, so a wrapper whose signature
// differs fails to compile. It is null until a constructor has run, and stays null if the driver's
// function is not found.
decltype(epoxy_glBindTexture) original_glBindTexture = nullptr;
// Arguments are not looked at: binding the same texture three times adds 3, and a call that GL
// rejects counts too. EPOXY_CALLSPEC is the calling convention of epoxy's pointers, which the
// assignment in the constructor needs to match.
void EPOXY_CALLSPEC counted_glBindTexture(GLenum a, GLuint b) {
    ++counts_.bindTexture;
    original_glBindTexture(a, b);
}
decltype(epoxy_glUseProgram) original_glUseProgram = nullptr;
void EPOXY_CALLSPEC counted_glUseProgram(GLuint a) {
    ++counts_.useProgram;
    original_glUseProgram(a);
}
decltype(epoxy_glBindFramebuffer) original_glBindFramebuffer = nullptr;
// One call on GL_FRAMEBUFFER sets both the read and the draw binding and adds 1; setting them by
// two calls adds 2.
void EPOXY_CALLSPEC counted_glBindFramebuffer(GLenum a, GLuint b) {
    ++counts_.bindFramebuffer;
    original_glBindFramebuffer(a, b);
}
decltype(epoxy_glBindBuffer) original_glBindBuffer = nullptr;
// All targets share this tally, so binding a vertex buffer and then an index buffer adds 2.
void EPOXY_CALLSPEC counted_glBindBuffer(GLenum a, GLuint b) {
    ++counts_.bindBuffer;
    original_glBindBuffer(a, b);
}
decltype(epoxy_glBufferData) original_glBufferData = nullptr;
// Adds one per new data store, whatever its size, and even when the data pointer is null and
// memory is only reserved.
void EPOXY_CALLSPEC counted_glBufferData(GLenum a, GLsizeiptr b, const void* c, GLenum d) {
    ++counts_.bufferData;
    original_glBufferData(a, b, c, d);
}
decltype(epoxy_glBufferSubData) original_glBufferSubData = nullptr;
// Kept apart from bufferData, which tells writing into an existing store from making a new one.
void EPOXY_CALLSPEC counted_glBufferSubData(GLenum a, GLintptr b, GLsizeiptr c, const void* d) {
    ++counts_.bufferSubData;
    original_glBufferSubData(a, b, c, d);
}
decltype(epoxy_glDrawArrays) original_glDrawArrays = nullptr;
// Shares its field with the two instanced forms below: it counts draw calls, not vertices.
void EPOXY_CALLSPEC counted_glDrawArrays(GLenum a, GLint b, GLsizei c) {
    ++counts_.drawArrays;
    original_glDrawArrays(a, b, c);
}
decltype(epoxy_glDrawArraysInstanced) original_glDrawArraysInstanced = nullptr;
// A draw of 50 instances adds 1, where 50 plain draws would add 50.
void EPOXY_CALLSPEC counted_glDrawArraysInstanced(GLenum a, GLint b, GLsizei c, GLsizei d) {
    ++counts_.drawArrays;
    original_glDrawArraysInstanced(a, b, c, d);
}
decltype(epoxy_glDrawArraysInstancedARB) original_glDrawArraysInstancedARB = nullptr;
// The ARB name has its own pointer in epoxy, so without this hook draws made through it would go
// uncounted.
void EPOXY_CALLSPEC counted_glDrawArraysInstancedARB(GLenum a, GLint b, GLsizei c, GLsizei d) {
    ++counts_.drawArrays;
    original_glDrawArraysInstancedARB(a, b, c, d);
}
decltype(epoxy_glDrawElements) original_glDrawElements = nullptr;
void EPOXY_CALLSPEC counted_glDrawElements(GLenum a, GLsizei b, GLenum c, const void* d) {
    ++counts_.drawElements;
    original_glDrawElements(a, b, c, d);
}
decltype(epoxy_glDrawElementsInstanced) original_glDrawElementsInstanced = nullptr;
void EPOXY_CALLSPEC counted_glDrawElementsInstanced(GLenum a, GLsizei b, GLenum c, const void* d, GLsizei e) {
    ++counts_.drawElements;
    original_glDrawElementsInstanced(a, b, c, d, e);
}
decltype(epoxy_glDrawElementsInstancedARB) original_glDrawElementsInstancedARB = nullptr;
// As with drawArrays, the core and the ARB instanced forms add to the same field as the plain
// call.
void EPOXY_CALLSPEC counted_glDrawElementsInstancedARB(GLenum a, GLsizei b, GLenum c, const void* d, GLsizei e) {
    ++counts_.drawElements;
    original_glDrawElementsInstancedARB(a, b, c, d, e);
}
decltype(epoxy_glTexParameteri) original_glTexParameteri = nullptr;
// Adds one per parameter set: two filters and two wrap modes on one texture add 4.
void EPOXY_CALLSPEC counted_glTexParameteri(GLenum a, GLenum b, GLint c) {
    ++counts_.texParameter;
    original_glTexParameteri(a, b, c);
}
decltype(epoxy_glTexParameterfv) original_glTexParameterfv = nullptr;
// A vector such as the four floats of a border colour is still one call, and adds 1 to the field
// that glTexParameteri uses.
void EPOXY_CALLSPEC counted_glTexParameterfv(GLenum a, GLenum b, const GLfloat* c) {
    ++counts_.texParameter;
    original_glTexParameterfv(a, b, c);
}
decltype(epoxy_glFramebufferTexture2D) original_glFramebufferTexture2D = nullptr;
void EPOXY_CALLSPEC counted_glFramebufferTexture2D(GLenum a, GLenum b, GLenum c, GLuint d, GLint e) {
    ++counts_.framebufferTexture2D;
    original_glFramebufferTexture2D(a, b, c, d, e);
}
decltype(epoxy_glRenderbufferStorage) original_glRenderbufferStorage = nullptr;
void EPOXY_CALLSPEC counted_glRenderbufferStorage(GLenum a, GLenum b, GLsizei c, GLsizei d) {
    ++counts_.renderbufferStorage;
    original_glRenderbufferStorage(a, b, c, d);
}
decltype(epoxy_glRenderbufferStorageMultisample) original_glRenderbufferStorageMultisample = nullptr;
// Has its own field, so these calls do not show up in renderbufferStorage. The entry point
// decides, not the argument: a call here with 0 samples still counts as multisampled.
void EPOXY_CALLSPEC counted_glRenderbufferStorageMultisample(GLenum a, GLsizei b, GLenum c, GLsizei d, GLsizei e) {
    ++counts_.renderbufferStorageMultisample;
    original_glRenderbufferStorageMultisample(a, b, c, d, e);
}
decltype(epoxy_glGenerateMipmap) original_glGenerateMipmap = nullptr;
void EPOXY_CALLSPEC counted_glGenerateMipmap(GLenum a) {
    ++counts_.generateMipmap;
    original_glGenerateMipmap(a);
}
decltype(epoxy_glTexImage2D) original_glTexImage2D = nullptr;
// Each level is a call of its own: uploading a 256x256 texture with its full chain, 256 down to 1,
// adds 9.
void EPOXY_CALLSPEC counted_glTexImage2D(GLenum a, GLint b, GLint c, GLsizei d, GLsizei e, GLint f, GLenum g, GLenum h,
                                         const void* i) {
    ++counts_.texImage2D;
    original_glTexImage2D(a, b, c, d, e, f, g, h, i);
}
decltype(epoxy_glDeleteSync) original_glDeleteSync = nullptr;
// Counts a null sync too, although GL ignores it; glDeleteProgram below leaves such calls out.
void EPOXY_CALLSPEC counted_glDeleteSync(GLsync a) {
    ++counts_.deleteSync;
    original_glDeleteSync(a);
}
decltype(epoxy_glCreateProgram) original_glCreateProgram = nullptr;
GLuint EPOXY_CALLSPEC counted_glCreateProgram() {
    const GLuint name = original_glCreateProgram();
    // Counted after the call, as only the returned name tells whether a program was made: the
    // comparison adds 1 for a real name and 0 for the 0 that GL returns on failure.
    counts_.createProgram += name != 0;
    return name;
}
decltype(epoxy_glDeleteProgram) original_glDeleteProgram = nullptr;
void EPOXY_CALLSPEC counted_glDeleteProgram(GLuint a) {
    // GL ignores name 0, so it is not counted. If each program is deleted once, createProgram
    // minus deleteProgram is the number still undeleted: 5 made and 3 deleted leave 2.
    counts_.deleteProgram += a != 0;
    original_glDeleteProgram(a);
}
decltype(epoxy_glVertexAttribPointer) original_glVertexAttribPointer = nullptr;
// One per attribute: describing a vertex with position, normal and texture coordinates adds 3.
void EPOXY_CALLSPEC counted_glVertexAttribPointer(GLuint a, GLint b, GLenum c, GLboolean d, GLsizei e, const void* f) {
    ++counts_.vertexAttribPointer;
    original_glVertexAttribPointer(a, b, c, d, e, f);
}
decltype(epoxy_glVertexAttrib4f) original_glVertexAttrib4f = nullptr;
// Sets a constant value for an attribute in place of an array, hence a field apart from
// vertexAttribPointer.
void EPOXY_CALLSPEC counted_glVertexAttrib4f(GLuint a, GLfloat b, GLfloat c, GLfloat d, GLfloat e) {
    ++counts_.vertexAttrib4f;
    original_glVertexAttrib4f(a, b, c, d, e);
}
decltype(epoxy_glEnable) original_glEnable = nullptr;
void EPOXY_CALLSPEC counted_glEnable(GLenum a) {
    ++counts_.enable;
    original_glEnable(a);
}
decltype(epoxy_glDisable) original_glDisable = nullptr;
// Adds to the enable field, which thus counts switches in either direction: turning blending on
// and off again adds 2, not 0.
void EPOXY_CALLSPEC counted_glDisable(GLenum a) {
    ++counts_.enable;
    original_glDisable(a);
}
decltype(epoxy_glBlendFuncSeparate) original_glBlendFuncSeparate = nullptr;
void EPOXY_CALLSPEC counted_glBlendFuncSeparate(GLenum a, GLenum b, GLenum c, GLenum d) {
    ++counts_.blendFunc;
    original_glBlendFuncSeparate(a, b, c, d);
}
decltype(epoxy_glBlendEquationSeparate) original_glBlendEquationSeparate = nullptr;
// The equation shares blendFunc with the factors, so setting a blend mode with both calls adds 2.
// glBlendFunc and glBlendEquation have pointers of their own and do not pass through these
// wrappers.
void EPOXY_CALLSPEC counted_glBlendEquationSeparate(GLenum a, GLenum b) {
    ++counts_.blendFunc;
    original_glBlendEquationSeparate(a, b);
}
decltype(epoxy_glUniform1iv) original_glUniform1iv = nullptr;
// This and the eight wrappers after it, matrices included, share the uniform field and count
// calls, not values: an array of 8 sent at once adds 1, eight single calls add 8.
void EPOXY_CALLSPEC counted_glUniform1iv(GLint a, GLsizei b, const GLint* c) {
    ++counts_.uniform;
    original_glUniform1iv(a, b, c);
}
decltype(epoxy_glUniform1i) original_glUniform1i = nullptr;
void EPOXY_CALLSPEC counted_glUniform1i(GLint a, GLint b) {
    ++counts_.uniform;
    original_glUniform1i(a, b);
}
decltype(epoxy_glUniform1fv) original_glUniform1fv = nullptr;
void EPOXY_CALLSPEC counted_glUniform1fv(GLint a, GLsizei b, const GLfloat* c) {
    ++counts_.uniform;
    original_glUniform1fv(a, b, c);
}
decltype(epoxy_glUniform2fv) original_glUniform2fv = nullptr;
void EPOXY_CALLSPEC counted_glUniform2fv(GLint a, GLsizei b, const GLfloat* c) {
    ++counts_.uniform;
    original_glUniform2fv(a, b, c);
}
decltype(epoxy_glUniform3fv) original_glUniform3fv = nullptr;
void EPOXY_CALLSPEC counted_glUniform3fv(GLint a, GLsizei b, const GLfloat* c) {
    ++counts_.uniform;
    original_glUniform3fv(a, b, c);
}
decltype(epoxy_glUniform4fv) original_glUniform4fv = nullptr;
void EPOXY_CALLSPEC counted_glUniform4fv(GLint a, GLsizei b, const GLfloat* c) {
    ++counts_.uniform;
    original_glUniform4fv(a, b, c);
}
decltype(epoxy_glUniformMatrix2fv) original_glUniformMatrix2fv = nullptr;
void EPOXY_CALLSPEC counted_glUniformMatrix2fv(GLint a, GLsizei b, GLboolean c, const GLfloat* d) {
    ++counts_.uniform;
    original_glUniformMatrix2fv(a, b, c, d);
}
decltype(epoxy_glUniformMatrix3fv) original_glUniformMatrix3fv = nullptr;
void EPOXY_CALLSPEC counted_glUniformMatrix3fv(GLint a, GLsizei b, GLboolean c, const GLfloat* d) {
    ++counts_.uniform;
    original_glUniformMatrix3fv(a, b, c, d);
}
decltype(epoxy_glUniformMatrix4fv) original_glUniformMatrix4fv = nullptr;
void EPOXY_CALLSPEC counted_glUniformMatrix4fv(GLint a, GLsizei b, GLboolean c, const GLfloat* d) {
    ++counts_.uniform;
    original_glUniformMatrix4fv(a, b, c, d);
}

// Asks EGL for the driver's function and does not save what the epoxy pointer holds. epoxy starts
// each pointer at a stub that resolves the function on its first call and writes the result over
// the pointer, so calling a saved stub would remove the wrapper after one call. Fn appears only in
// the result and cannot be deduced, so callers name it. A non-null result does not prove that the
// current context supports the function.
template <class Fn>
Fn realEntry(const char* name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

}  // namespace

// Each block below looks up, tests and swaps, in that order: the saved pointer must be set before
// the wrapper goes in, as wrappers call through it unchecked. Where the look-up gives null the
// epoxy pointer stays as it was, so those calls go on as before, uncounted. A newly counted
// function needs a wrapper with its saved pointer, a block here and one in the destructor.
GLCallCounter::GLCallCounter() {
    // Thrown before anything has changed, so the counter that exists keeps its hooks and counts.
    // No destructor runs for an object whose constructor threw, so installed_ stays true for the
    // first. Two at once would share counts_, and the first one destroyed would unhook the other.
    if (installed_)
        throw std::logic_error("one GLCallCounter at a time");
    installed_ = true;
    // Cleared because the last counter's results stay in counts_ after it is gone.
    counts_ = {};
    original_glBindTexture = realEntry<decltype(epoxy_glBindTexture)>("glBindTexture");
    if (original_glBindTexture)
        epoxy_glBindTexture = counted_glBindTexture;
    original_glUseProgram = realEntry<decltype(epoxy_glUseProgram)>("glUseProgram");
    if (original_glUseProgram)
        epoxy_glUseProgram = counted_glUseProgram;
    original_glBindFramebuffer = realEntry<decltype(epoxy_glBindFramebuffer)>("glBindFramebuffer");
    if (original_glBindFramebuffer)
        epoxy_glBindFramebuffer = counted_glBindFramebuffer;
    original_glBindBuffer = realEntry<decltype(epoxy_glBindBuffer)>("glBindBuffer");
    if (original_glBindBuffer)
        epoxy_glBindBuffer = counted_glBindBuffer;
    original_glBufferData = realEntry<decltype(epoxy_glBufferData)>("glBufferData");
    if (original_glBufferData)
        epoxy_glBufferData = counted_glBufferData;
    original_glBufferSubData = realEntry<decltype(epoxy_glBufferSubData)>("glBufferSubData");
    if (original_glBufferSubData)
        epoxy_glBufferSubData = counted_glBufferSubData;
    original_glDrawArrays = realEntry<decltype(epoxy_glDrawArrays)>("glDrawArrays");
    if (original_glDrawArrays)
        epoxy_glDrawArrays = counted_glDrawArrays;
    original_glDrawArraysInstanced = realEntry<decltype(epoxy_glDrawArraysInstanced)>("glDrawArraysInstanced");
    if (original_glDrawArraysInstanced)
        epoxy_glDrawArraysInstanced = counted_glDrawArraysInstanced;
    // Independent of the core name above: if EGL offers only one of the two, that one is still
    // hooked.
    original_glDrawArraysInstancedARB = realEntry<decltype(epoxy_glDrawArraysInstancedARB)>("glDrawArraysInstancedARB");
    if (original_glDrawArraysInstancedARB)
        epoxy_glDrawArraysInstancedARB = counted_glDrawArraysInstancedARB;
    original_glDrawElements = realEntry<decltype(epoxy_glDrawElements)>("glDrawElements");
    if (original_glDrawElements)
        epoxy_glDrawElements = counted_glDrawElements;
    original_glDrawElementsInstanced = realEntry<decltype(epoxy_glDrawElementsInstanced)>("glDrawElementsInstanced");
    if (original_glDrawElementsInstanced)
        epoxy_glDrawElementsInstanced = counted_glDrawElementsInstanced;
    original_glDrawElementsInstancedARB =
        realEntry<decltype(epoxy_glDrawElementsInstancedARB)>("glDrawElementsInstancedARB");
    if (original_glDrawElementsInstancedARB)
        epoxy_glDrawElementsInstancedARB = counted_glDrawElementsInstancedARB;
    original_glTexParameteri = realEntry<decltype(epoxy_glTexParameteri)>("glTexParameteri");
    if (original_glTexParameteri)
        epoxy_glTexParameteri = counted_glTexParameteri;
    original_glTexParameterfv = realEntry<decltype(epoxy_glTexParameterfv)>("glTexParameterfv");
    if (original_glTexParameterfv)
        epoxy_glTexParameterfv = counted_glTexParameterfv;
    original_glFramebufferTexture2D = realEntry<decltype(epoxy_glFramebufferTexture2D)>("glFramebufferTexture2D");
    if (original_glFramebufferTexture2D)
        epoxy_glFramebufferTexture2D = counted_glFramebufferTexture2D;
    original_glRenderbufferStorage = realEntry<decltype(epoxy_glRenderbufferStorage)>("glRenderbufferStorage");
    if (original_glRenderbufferStorage)
        epoxy_glRenderbufferStorage = counted_glRenderbufferStorage;
    original_glRenderbufferStorageMultisample =
        realEntry<decltype(epoxy_glRenderbufferStorageMultisample)>("glRenderbufferStorageMultisample");
    if (original_glRenderbufferStorageMultisample)
        epoxy_glRenderbufferStorageMultisample = counted_glRenderbufferStorageMultisample;
    original_glGenerateMipmap = realEntry<decltype(epoxy_glGenerateMipmap)>("glGenerateMipmap");
    if (original_glGenerateMipmap)
        epoxy_glGenerateMipmap = counted_glGenerateMipmap;
    original_glTexImage2D = realEntry<decltype(epoxy_glTexImage2D)>("glTexImage2D");
    if (original_glTexImage2D)
        epoxy_glTexImage2D = counted_glTexImage2D;
    original_glDeleteSync = realEntry<decltype(epoxy_glDeleteSync)>("glDeleteSync");
    if (original_glDeleteSync)
        epoxy_glDeleteSync = counted_glDeleteSync;
    original_glCreateProgram = realEntry<decltype(epoxy_glCreateProgram)>("glCreateProgram");
    if (original_glCreateProgram)
        epoxy_glCreateProgram = counted_glCreateProgram;
    original_glDeleteProgram = realEntry<decltype(epoxy_glDeleteProgram)>("glDeleteProgram");
    if (original_glDeleteProgram)
        epoxy_glDeleteProgram = counted_glDeleteProgram;
    original_glVertexAttribPointer = realEntry<decltype(epoxy_glVertexAttribPointer)>("glVertexAttribPointer");
    if (original_glVertexAttribPointer)
        epoxy_glVertexAttribPointer = counted_glVertexAttribPointer;
    original_glVertexAttrib4f = realEntry<decltype(epoxy_glVertexAttrib4f)>("glVertexAttrib4f");
    if (original_glVertexAttrib4f)
        epoxy_glVertexAttrib4f = counted_glVertexAttrib4f;
    original_glEnable = realEntry<decltype(epoxy_glEnable)>("glEnable");
    if (original_glEnable)
        epoxy_glEnable = counted_glEnable;
    original_glDisable = realEntry<decltype(epoxy_glDisable)>("glDisable");
    if (original_glDisable)
        epoxy_glDisable = counted_glDisable;
    original_glBlendFuncSeparate = realEntry<decltype(epoxy_glBlendFuncSeparate)>("glBlendFuncSeparate");
    if (original_glBlendFuncSeparate)
        epoxy_glBlendFuncSeparate = counted_glBlendFuncSeparate;
    original_glBlendEquationSeparate = realEntry<decltype(epoxy_glBlendEquationSeparate)>("glBlendEquationSeparate");
    if (original_glBlendEquationSeparate)
        epoxy_glBlendEquationSeparate = counted_glBlendEquationSeparate;
    // The uniform field covers just those of the nine entry points whose look-up succeeds from
    // here on.
    original_glUniform1iv = realEntry<decltype(epoxy_glUniform1iv)>("glUniform1iv");
    if (original_glUniform1iv)
        epoxy_glUniform1iv = counted_glUniform1iv;
    original_glUniform1i = realEntry<decltype(epoxy_glUniform1i)>("glUniform1i");
    if (original_glUniform1i)
        epoxy_glUniform1i = counted_glUniform1i;
    original_glUniform1fv = realEntry<decltype(epoxy_glUniform1fv)>("glUniform1fv");
    if (original_glUniform1fv)
        epoxy_glUniform1fv = counted_glUniform1fv;
    original_glUniform2fv = realEntry<decltype(epoxy_glUniform2fv)>("glUniform2fv");
    if (original_glUniform2fv)
        epoxy_glUniform2fv = counted_glUniform2fv;
    original_glUniform3fv = realEntry<decltype(epoxy_glUniform3fv)>("glUniform3fv");
    if (original_glUniform3fv)
        epoxy_glUniform3fv = counted_glUniform3fv;
    original_glUniform4fv = realEntry<decltype(epoxy_glUniform4fv)>("glUniform4fv");
    if (original_glUniform4fv)
        epoxy_glUniform4fv = counted_glUniform4fv;
    original_glUniformMatrix2fv = realEntry<decltype(epoxy_glUniformMatrix2fv)>("glUniformMatrix2fv");
    if (original_glUniformMatrix2fv)
        epoxy_glUniformMatrix2fv = counted_glUniformMatrix2fv;
    original_glUniformMatrix3fv = realEntry<decltype(epoxy_glUniformMatrix3fv)>("glUniformMatrix3fv");
    if (original_glUniformMatrix3fv)
        epoxy_glUniformMatrix3fv = counted_glUniformMatrix3fv;
    original_glUniformMatrix4fv = realEntry<decltype(epoxy_glUniformMatrix4fv)>("glUniformMatrix4fv");
    if (original_glUniformMatrix4fv)
        epoxy_glUniformMatrix4fv = counted_glUniformMatrix4fv;
}

// The null tests mirror the constructor's, so only pointers that were replaced are written. They
// receive the driver's address, not the value they held before, so epoxy's first-call stub does
// not come back for these functions. A hook left out here would go on counting into counts_ after
// the counter is gone.
GLCallCounter::~GLCallCounter() {
    if (original_glBindTexture)
        epoxy_glBindTexture = original_glBindTexture;
    if (original_glUseProgram)
        epoxy_glUseProgram = original_glUseProgram;
    if (original_glBindFramebuffer)
        epoxy_glBindFramebuffer = original_glBindFramebuffer;
    if (original_glBindBuffer)
        epoxy_glBindBuffer = original_glBindBuffer;
    if (original_glBufferData)
        epoxy_glBufferData = original_glBufferData;
    if (original_glBufferSubData)
        epoxy_glBufferSubData = original_glBufferSubData;
    if (original_glDrawArrays)
        epoxy_glDrawArrays = original_glDrawArrays;
    if (original_glDrawArraysInstanced)
        epoxy_glDrawArraysInstanced = original_glDrawArraysInstanced;
    if (original_glDrawArraysInstancedARB)
        epoxy_glDrawArraysInstancedARB = original_glDrawArraysInstancedARB;
    if (original_glDrawElements)
        epoxy_glDrawElements = original_glDrawElements;
    if (original_glDrawElementsInstanced)
        epoxy_glDrawElementsInstanced = original_glDrawElementsInstanced;
    if (original_glDrawElementsInstancedARB)
        epoxy_glDrawElementsInstancedARB = original_glDrawElementsInstancedARB;
    if (original_glTexParameteri)
        epoxy_glTexParameteri = original_glTexParameteri;
    if (original_glTexParameterfv)
        epoxy_glTexParameterfv = original_glTexParameterfv;
    if (original_glFramebufferTexture2D)
        epoxy_glFramebufferTexture2D = original_glFramebufferTexture2D;
    if (original_glRenderbufferStorage)
        epoxy_glRenderbufferStorage = original_glRenderbufferStorage;
    if (original_glRenderbufferStorageMultisample)
        epoxy_glRenderbufferStorageMultisample = original_glRenderbufferStorageMultisample;
    if (original_glGenerateMipmap)
        epoxy_glGenerateMipmap = original_glGenerateMipmap;
    if (original_glTexImage2D)
        epoxy_glTexImage2D = original_glTexImage2D;
    if (original_glDeleteSync)
        epoxy_glDeleteSync = original_glDeleteSync;
    if (original_glCreateProgram)
        epoxy_glCreateProgram = original_glCreateProgram;
    if (original_glDeleteProgram)
        epoxy_glDeleteProgram = original_glDeleteProgram;
    if (original_glVertexAttribPointer)
        epoxy_glVertexAttribPointer = original_glVertexAttribPointer;
    if (original_glVertexAttrib4f)
        epoxy_glVertexAttrib4f = original_glVertexAttrib4f;
    if (original_glEnable)
        epoxy_glEnable = original_glEnable;
    if (original_glDisable)
        epoxy_glDisable = original_glDisable;
    if (original_glBlendFuncSeparate)
        epoxy_glBlendFuncSeparate = original_glBlendFuncSeparate;
    if (original_glBlendEquationSeparate)
        epoxy_glBlendEquationSeparate = original_glBlendEquationSeparate;
    if (original_glUniform1iv)
        epoxy_glUniform1iv = original_glUniform1iv;
    if (original_glUniform1i)
        epoxy_glUniform1i = original_glUniform1i;
    if (original_glUniform1fv)
        epoxy_glUniform1fv = original_glUniform1fv;
    if (original_glUniform2fv)
        epoxy_glUniform2fv = original_glUniform2fv;
    if (original_glUniform3fv)
        epoxy_glUniform3fv = original_glUniform3fv;
    if (original_glUniform4fv)
        epoxy_glUniform4fv = original_glUniform4fv;
    if (original_glUniformMatrix2fv)
        epoxy_glUniformMatrix2fv = original_glUniformMatrix2fv;
    if (original_glUniformMatrix3fv)
        epoxy_glUniformMatrix3fv = original_glUniformMatrix3fv;
    if (original_glUniformMatrix4fv)
        epoxy_glUniformMatrix4fv = original_glUniformMatrix4fv;
    // Last, once the hooks are out, so that a new counter can be made. The saved pointers keep
    // their values, but the next constructor assigns each of them again before testing it.
    installed_ = false;
}

// A reference to the live tallies, not a snapshot: it changes with later hooked calls, so copy it
// to compare a before and an after.
const GLCallCounts& GLCallCounter::counts() const { return counts_; }
// Zeroes in place and leaves the hooks alone, so counting goes on and references from counts() see
// the zeros. Called after set-up, it keeps the set-up's calls out of a measurement.
void GLCallCounter::reset() { counts_ = {}; }

}  // namespace BV::Testing
