#pragma once
// Draws a code's picture as the text of an SVG 1.1 document on one line, in
// five styles: standard, avatar (round hole in the middle), Vezoze (a round
// emblem instead of the ghost), the dots alone and the emblem alone. Pictures
// share the process-wide path parser's cache of emblem outlines.

#include <string>
#include <vector>

#include "quorscan/generator/QuorcodeGenerator.h"

namespace rapidxml {
template <class Ch>
class xml_document;
template <class Ch>
class xml_node;
}  // namespace rapidxml

namespace quorscan::generator {

class QuorcodeSVGGenerator : public QuorcodeGenerator {
public:
    using Document = rapidxml::xml_document<char>;
    using Node = rapidxml::xml_node<char>;

    QuorcodeSVGGenerator(int size, Quorcode* quorcode) : QuorcodeGenerator(size, quorcode) {}
    QuorcodeSVGGenerator(int size, int type) : QuorcodeGenerator(size, type) {}
    ~QuorcodeSVGGenerator() override = default;

    std::string generate(const std::vector<unsigned char>& bytes) override;
    std::string generate(int version, const std::vector<unsigned char>& bytes) override;
    std::string generateAvatoonStyle(int version, const std::vector<unsigned char>& bytes);
    std::string generateAvatoonStyle(int version, const std::vector<unsigned char>& bytes, bool cutCenterCircle);
    std::string generateVezozeStyle(int version, const std::vector<unsigned char>& bytes);
    std::string generateDotsOnly(const std::vector<unsigned char>& bytes);
    std::string generateDotsOnly(int version, const std::vector<unsigned char>& bytes);
    std::string generateGhostOnly();

    void drawBlackBoxLayer(Document& document, Node* root);
    void drawQuorcodeLayer(Document& document, Node* root, std::vector<bool>& bits);
    void drawGhostInteriorLayer(Document& document, Node* root);
    void drawBlackBoxAvatoonLayer(Document& document, Node* root);
    void drawQuorcodeDotsWithBackground(Document& document, Node* root, std::vector<bool>& bits, bool cutCenterCircle);
    void drawBlackBoxLayerEmpty(Document& document, Node* root);
    void drawQuorcodeLayerDotsOnly(Document& document, Node* root, std::vector<bool>& bits);
    void drawVezozeLayer(Document& document, Node* root);
    // Appends fill (and fill-opacity below 1) to the element's attributes.
    static void setFillColor(Document& document, Node* element, int color);
    std::string drawDotsAsHolesForPath(std::vector<bool>& bits);
    double getCenterCircleRadius() const;
    double getCenterCircleOffset() const;

private:
    template <typename Layers>
    std::string document(Layers&& layers);
    void appendPath(Document& document, Node* root, int color, const std::string& data);
    std::string blackBoxSquare() const;
    std::string codeLayerSquare() const;
    std::string ghostOutline(bool interior) const;
    std::string centerCircle(double radius, bool counterClockwise) const;
};

}  // namespace quorscan::generator
