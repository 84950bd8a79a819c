#pragma once
// The engine's older vector library: plain float vectors, column-major
// matrices and quaternions.

namespace glh {

struct vec2;
struct vec4;
struct matrix4;

struct vec2 {
    float x = 0, y = 0;
};

struct vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

struct vec3 {
    float x = 0, y = 0, z = 0;

    vec3() = default;
    vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    explicit vec3(const vec2& v) : x(v.x), y(v.y), z(0) {}
    explicit vec3(const vec4& v) : x(v.x), y(v.y), z(v.z) {}  // w dropped, no division
    vec3(const vec2& v, float z_) : x(v.x), y(v.y), z(z_) {}
    vec3(float x_, const vec2& v) : x(x_), y(v.x), z(v.y) {}

    // (m · (v, 1)).xyz without division.
    static vec3 transform(const vec3& v, const matrix4& m);
    // By the upper-left 3×3 of m (neither inverse nor transpose).
    static vec3 normalTransform(const vec3& v, const matrix4& m);

    friend bool operator==(const vec3&, const vec3&) = default;
};

struct quaternion {
    float x = 0, y = 0, z = 0, w = 1;
};

// Column-major: m[column * 4 + row].
struct matrix4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& operator()(int row, int column) { return m[column * 4 + row]; }
    float operator()(int row, int column) const { return m[column * 4 + row]; }

    // Multiplies on the right by the rotation of q (not normalised first);
    // the fourth column stays.
    void rotate(const quaternion& q);
};

struct matrix3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    float operator()(int row, int column) const { return m[column * 3 + row]; }

    // The upper-left 3×3 of m, column for column.
    void set_value(const matrix4& source);
};

}  // namespace glh
