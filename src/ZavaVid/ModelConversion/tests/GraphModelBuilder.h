/*
 * Builds small graph models in memory for the conversion tests, so that no model files are needed
 * on disk. Calls to the node and weight methods add to shared JSON arrays and to one byte string;
 * model() and json() then wrap these into the complete document, and shards() gives a reader the
 * bytes. The manifest entries carry no offsets, so a weight is found only by its place: entries
 * and bytes must be appended together and in the same order.
 */
#pragma once
// TensorFlow.js graph models made in code: nodes in the GraphDef's JSON form,
// weights appended to one shard with their manifest entries.

#include <cstdint>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"

namespace ZavaVidConversionTest {

struct GraphModelBuilder {
    using Json = nlohmann::json;
    Json nodes = Json::array();
    Json weights = Json::array();
    std::string shard;
    Json signature = Json::object();

    // Takes the bits in groups of six, highest first, then fills up with '='. "VALID" is 40 bits:
    // six characters and 4 bits left over, which are shifted left by 2 to make the seventh, giving
    // "VkFMSUQ=".
    static std::string base64(const std::string& text) {
        static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::uint32_t bits = 0;
        int count = 0;
        for (unsigned char c : text) {
            bits = (bits << 8) | c;
            count += 8;
            // At most 4 bits remain from earlier bytes, so count never passes 12; older bits still
            // in the word are removed by the mask.
            while (count >= 6) {
                out += table[(bits >> (count - 6)) & 63];
                count -= 6;
            }
        }
        if (count > 0)
            out += table[(bits << (6 - count)) & 63];
        while (out.size() % 4)
            out += '=';
        return out;
    }
    // Integers are written as strings, the JSON form of protobuf's 64-bit fields: {1, 2} becomes
    // {"list": {"i": ["1", "2"]}}.
    static Json ints(std::vector<int> v) {
        Json list = Json::array();
        for (int i : v)
            list.push_back(std::to_string(i));
        return Json{{"list", {{"i", list}}}};
    }
    static Json text(const std::string& s) { return Json{{"s", base64(s)}}; }

    // The returned reference points into the nodes array, so the next added node may invalidate
    // it. Empty inputs and a null attr leave their keys out altogether.
    Json& node(const std::string& op, const std::string& name, std::vector<std::string> inputs, Json attr = {}) {
        Json n{{"name", name}, {"op", op}};
        if (!inputs.empty())
            n["input"] = inputs;
        if (!attr.is_null())
            n["attr"] = attr;
        nodes.push_back(n);
        return nodes.back();
    }
    void placeholder(const std::string& name, std::vector<int> nhwc) {
        Json dims = Json::array();
        for (int d : nhwc)
            dims.push_back({{"size", std::to_string(d)}});
        node("Placeholder", name, {}, {{"dtype", {{"type", "DT_FLOAT"}}}, {"shape", {{"shape", {{"dim", dims}}}}}});
    }
    // A constant whose values live in the shard: float32, or float16 / uint8 codes.
    void floats(const std::string& name, std::vector<int> shape, const std::vector<float>& values,
                const std::string& stored = "float32") {
        // The node holds no value; its name is what ties it to the manifest entry below.
        node("Const", name, {}, {{"dtype", {{"type", "DT_FLOAT"}}}});
        Json entry{{"name", name}, {"shape", shape}, {"dtype", "float32"}};
        if (stored == "float16") {
            entry["quantization"] = {{"dtype", "float16"}, {"original_dtype", "float32"}};
            for (float v : values) {
                const std::uint16_t h = ZavaVid::ModelConversion::Blob::FloatToHalf(v);
                shard.append(reinterpret_cast<const char*>(&h), 2);
            }
        } else if (stored == "uint8") {
            // Codes 0..255 over [min, max].
            float lo = values[0], hi = values[0];
            for (float v : values) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            // For {-1, 0, 4} the scale is 5/255 and the codes are 0, 51 and 255. Equal values
            // would give a scale of zero, so 1 is used and each code is 0, which decodes to min.
            // This branch needs at least one value.
            const float scale = hi > lo ? (hi - lo) / 255.0f : 1.0f;
            entry["quantization"] = {{"dtype", "uint8"}, {"scale", scale}, {"min", lo}, {"original_dtype", "float32"}};
            for (float v : values)
                shard += static_cast<char>(static_cast<unsigned char>(std::lround((v - lo) / scale)));
        } else {
            shard.append(reinterpret_cast<const char*>(values.data()), values.size() * 4);
        }
        weights.push_back(entry);
    }
    void integers(const std::string& name, std::vector<int> shape, const std::vector<std::int32_t>& values) {
        node("Const", name, {}, {{"dtype", {{"type", "DT_INT32"}}}});
        weights.push_back({{"name", name}, {"shape", shape}, {"dtype", "int32"}});
        shard.append(reinterpret_cast<const char*>(values.data()), values.size() * 4);
    }
    void output(const std::string& key, const std::string& identity) {
        signature["outputs"][key] = {{"name", identity + ":0"}};
    }

    Json model() const {
        Json m{{"format", "graph-model"},
               {"modelTopology", {{"node", nodes}, {"versions", {{"producer", 1}}}}},
               {"weightsManifest", Json::array({{{"paths", {"group1-shard1of1.bin"}}, {"weights", weights}}})}};
        if (!signature.empty())
            m["signature"] = signature;
        return m;
    }
    std::string json() const { return model().dump(); }
    // Serves the one shard; any other path is missing.
    std::function<std::string(const std::string&)> shards() const {
        // The bytes are copied into the function, so it can outlive the builder, but weights added
        // later are not in it.
        return [data = shard](const std::string& path) {
            if (path != "group1-shard1of1.bin")
                throw ZavaVid::UserVisibleException("no shard " + path);
            return data;
        };
    }
};

}  // namespace ZavaVidConversionTest
