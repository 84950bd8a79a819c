/*
 * Cuts polygon rings into index triangles by working on circular linked lists of points. earClip
 * links the outer ring, joinHoles splices each reachable hole into it through a bridge, and clip
 * then removes one ear after another until two points are left. When a full round finds no ear,
 * clip calls itself on a filtered ring, then on one with crossings cured, and at last splitAndClip
 * cuts the ring in two and starts afresh on both. The passes share the node pool, the output
 * vector and two work budgets, and the clipping ends when either budget runs out.
 */
#include "Src/Common/Geometry/EarClipper.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace BV::Common {

namespace {

struct Node {
    double x = 0.0;
    double y = 0.0;
    uint32_t index = 0;
    Node* prev = nullptr;
    Node* next = nullptr;
    // A hole of one point: never filtered away.
    bool steiner = false;
};

// Twice the signed area of the turn p -> q -> r; negative for a left (counter-clockwise) turn.
double turn(const Node* p, const Node* q, const Node* r) {
    return (q->y - p->y) * (r->x - q->x) - (q->x - p->x) * (r->y - q->y);
}

bool samePoint(const Node* a, const Node* b) { return a->x == b->x && a->y == b->y; }

// Expects a, b, c counter-clockwise; points on the border count as inside.
bool pointInTriangle(double ax, double ay, double bx, double by, double cx, double cy, double px, double py) {
    return (cx - px) * (ay - py) >= (ax - px) * (cy - py) && (ax - px) * (by - py) >= (bx - px) * (ay - py) &&
           (bx - px) * (cy - py) >= (cx - px) * (by - py);
}

int sign(double value) { return value > 0.0 ? 1 : value < 0.0 ? -1 : 0; }

// A bounding-box test only, so it answers correctly just when the three points are collinear;
// segmentsMeet checks that first.
bool onSegment(const Node* p, const Node* q, const Node* r) {
    return q->x <= std::max(p->x, r->x) && q->x >= std::min(p->x, r->x) && q->y <= std::max(p->y, r->y) &&
           q->y >= std::min(p->y, r->y);
}

bool segmentsMeet(const Node* p1, const Node* q1, const Node* p2, const Node* q2) {
    const int o1 = sign(turn(p1, q1, p2)), o2 = sign(turn(p1, q1, q2));
    const int o3 = sign(turn(p2, q2, p1)), o4 = sign(turn(p2, q2, q1));
    // Each segment has the other's ends on different sides. A zero differs from either sign, so an
    // end touching the other segment can count as well.
    if (o1 != o2 && o3 != o4)
        return true;
    return (o1 == 0 && onSegment(p1, p2, q1)) || (o2 == 0 && onSegment(p1, q2, q1)) ||
           (o3 == 0 && onSegment(p2, p1, q2)) || (o4 == 0 && onSegment(p2, q1, q2));
}

// Whether the diagonal a-b starts into the polygon's inside at a.
bool locallyInside(const Node* a, const Node* b) {
    // At a left turn b must lie between both edges of a. At any other corner the inside is the
    // wider part, so it is enough that b clears one of the edges.
    return turn(a->prev, a, a->next) < 0.0 ? turn(a, b, a->next) >= 0.0 && turn(a, a->prev, b) >= 0.0
                                           : turn(a, b, a->prev) < 0.0 || turn(a, a->next, b) < 0.0;
}

bool middleInside(const Node* a, const Node* b) {
    const double px = (a->x + b->x) * 0.5, py = (a->y + b->y) * 0.5;
    bool inside = false;
    const Node* p = a;
    do {
        const Node* n = p->next;
        // Even-odd rule with a ray towards larger x. Comparing both ends with the same strict >
        // makes a corner lying exactly on the ray count consistently for its two edges, and skips
        // horizontal edges.
        if (((p->y > py) != (n->y > py)) && n->y != p->y && px < (n->x - p->x) * (py - p->y) / (n->y - p->y) + p->x)
            inside = !inside;
        p = n;
    } while (p != a);
    return inside;
}

bool crossesPolygon(const Node* a, const Node* b, long long& budget) {
    const Node* p = a;
    do {
        // A spent budget reports a crossing, so an unchecked diagonal is never accepted.
        if (--budget < 0)
            return true;
        const Node* n = p->next;
        // Edges that end at a or b touch the diagonal by nature. Indices are compared instead of
        // pointers because split leaves doubles of a point that carry the same index.
        if (p->index != a->index && n->index != a->index && p->index != b->index && n->index != b->index &&
            segmentsMeet(p, n, a, b))
            return true;
        p = n;
    } while (p != a);
    return false;
}

// Breaks the tie in bridgeFor between two nodes at the same position, by comparing the directions
// of their edges.
bool sectorContainsSector(const Node* m, const Node* p) {
    return turn(m->prev, m, p->prev) < 0.0 && turn(p->next, m, m->next) < 0.0;
}

bool validDiagonal(const Node* a, const Node* b, long long& budget) {
    if (a->next->index == b->index || a->prev->index == b->index || crossesPolygon(a, b, budget))
        return false;
    // The last condition refuses a diagonal with no area on either side of it next to b->prev.
    const bool visible = locallyInside(a, b) && locallyInside(b, a) && middleInside(a, b) &&
                         (turn(a->prev, a, b->prev) != 0.0 || turn(a, b->prev, b) != 0.0);
    // Two right-turning corners at the same position may be joined by a diagonal of no length,
    // which separates a ring that touches itself there.
    const bool touching = samePoint(a, b) && turn(a->prev, a, a->next) > 0.0 && turn(b->prev, b, b->next) > 0.0;
    return visible || touching;
}

class Clipper {
public:
    // The work allowed, in points visited: ear clipping of a simple ring needs about n^2 / 2;
    // the diagonal search that repairs a tangled one could need n^3, and gets far less.
    // Glyph caps stay well inside both; what a budget does not reach stays untriangulated.
    static constexpr long long MAX_BUDGET = 200'000'000;
    static constexpr long long MAX_REPAIR_BUDGET = 5'000'000;
    Clipper(std::vector<uint32_t>& out, std::size_t points) : out_(out) {
        // Ten points give budgets of 103200 and 100400 visits. The caps take over from 2500 points
        // for clipping and from 1107 for repairs.
        const long long squared = static_cast<long long>(points) * static_cast<long long>(points);
        budget_ = std::min(MAX_BUDGET, 32 * squared + 100000);
        repairBudget_ = std::min(MAX_REPAIR_BUDGET, 4 * squared + 100000);
    }

    // Adds the point after last, or starts a ring of one node linked to itself.
    Node* insert(uint32_t index, double x, double y, Node* last) {
        Node& node = pool_.emplace_back();
        node.x = x;
        node.y = y;
        node.index = index;
        if (!last) {
            node.prev = node.next = &node;
        } else {
            node.next = last->next;
            node.prev = last;
            last->next->prev = &node;
            last->next = &node;
        }
        return &node;
    }

    // The removed node keeps its own links and stays in the pool; filter and cureCrossings still
    // read them after the call.
    static void remove(Node* p) {
        p->next->prev = p->prev;
        p->prev->next = p->next;
    }

    // The ring as a list turning the wanted way (counter-clockwise for the outer ring).
    Node* link(const EarClipRing& ring, uint32_t first, bool counterClockwise) {
        double area = 0.0;
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
            area += ring[j][0] * ring[i][1] - ring[i][0] * ring[j][1];
        Node* last = nullptr;
        // The sum is positive for a counter-clockwise ring. Walking the other way round changes
        // only the order of the list: each node keeps the index of its place in the caller's ring.
        if ((area > 0.0) == counterClockwise) {
            for (std::size_t i = 0; i < ring.size(); ++i)
                last = insert(first + static_cast<uint32_t>(i), ring[i][0], ring[i][1], last);
        } else {
            for (std::size_t i = ring.size(); i-- > 0;)
                last = insert(first + static_cast<uint32_t>(i), ring[i][0], ring[i][1], last);
        }
        // A ring that repeats its first point at the end loses the repeat. A ring of one point
        // passes this test too, but removing a node linked only to itself changes nothing.
        if (last && samePoint(last, last->next)) {
            Node* next = last->next;
            remove(last);
            last = next;
        }
        return last;
    }

    // Drops repeated and collinear points between start and end.
    static Node* filter(Node* start, Node* end = nullptr) {
        if (!start)
            return start;
        if (!end)
            end = start;
        Node* p = start;
        bool again = false;
        do {
            again = false;
            if (!p->steiner && (samePoint(p, p->next) || turn(p->prev, p, p->next) == 0.0)) {
                remove(p);
                // Steps back, since the point before may now be collinear with its new neighbour,
                // and moves the end so that the loop goes on from there. The start may be gone
                // afterwards, so callers continue with the returned node.
                p = end = p->prev;
                if (p == p->next)
                    break;
                again = true;
            } else {
                p = p->next;
            }
        } while (again || p != end);
        return end;
    }

    // Joins a and b by a diagonal, doubling both; returns b's double.
    Node* split(Node* a, Node* b) {
        Node* a2 = &pool_.emplace_back(*a);
        Node* b2 = &pool_.emplace_back(*b);
        // Both outer neighbours are read before any link changes. Within one ring the result is
        // two rings, a-b and b2-a2; with a and b in different rings it is a single one, which is
        // how joinHoles uses it.
        Node* an = a->next;
        Node* bp = b->prev;
        a->next = b;
        b->prev = a;
        a2->next = an;
        an->prev = a2;
        b2->next = a2;
        a2->prev = b2;
        bp->next = b2;
        b2->prev = bp;
        return b2;
    }

    Node* bridgeFor(const Node* hole, Node* outer) {
        const double hx = hole->x, hy = hole->y;
        double qx = -std::numeric_limits<double>::infinity();
        Node* m = nullptr;
        Node* p = outer;
        // The nearest edge left of the hole's leftmost point on its horizontal line.
        do {
            // Only downward edges count: on a counter-clockwise ring they have the inside on their
            // right, where the hole lies. For the edge (0, 4) to (1, 0) and hy = 2 the crossing is
            // x = 0.5, and the end with the smaller x, (0, 4), becomes m.
            if (hy <= p->y && hy >= p->next->y && p->next->y != p->y) {
                const double x = p->x + (hy - p->y) * (p->next->x - p->x) / (p->next->y - p->y);
                if (x <= hx && x > qx) {
                    qx = x;
                    m = p->x < p->next->x ? p : p->next;
                    if (x == hx)
                        return m;
                }
            }
            p = p->next;
        } while (p != outer);
        // With no edge to the left the hole cannot be bridged, and joinHoles leaves it out.
        if (!m)
            return nullptr;
        // A reflex point inside the triangle hole-crossing-m would block the bridge: take the
        // one of smallest angle instead.
        const Node* stop = m;
        const double mx = m->x, my = m->y;
        double best = std::numeric_limits<double>::infinity();
        p = m;
        do {
            if (hx >= p->x && p->x >= mx && hx != p->x &&
                pointInTriangle(hy < my ? hx : qx, hy, mx, my, hy < my ? qx : hx, hy, p->x, p->y)) {
                // The tangent of the angle to the horizontal; the hx != p->x test above keeps the
                // divisor from being zero. Equal angles go to the point nearer the hole.
                const double slope = std::abs(hy - p->y) / (hx - p->x);
                if (locallyInside(p, hole) &&
                    (slope < best ||
                     (slope == best && (p->x > m->x || (p->x == m->x && sectorContainsSector(m, p)))))) {
                    m = p;
                    best = slope;
                }
            }
            p = p->next;
        } while (p != stop);
        return m;
    }

    Node* joinHoles(const std::vector<EarClipRing>& rings, Node* outer) {
        std::vector<Node*> leftmost;
        // Hole indices continue after the outer ring, so with four outer points the first hole
        // starts at 4. Skipped holes still advance the count.
        uint32_t first = static_cast<uint32_t>(rings[0].size());
        for (std::size_t r = 1; r < rings.size(); ++r) {
            // Holes are wound clockwise, so that after the splice the polygon's inside stays on
            // the left all along the joined ring.
            Node* list = rings[r].empty() ? nullptr : link(rings[r], first, false);
            first += static_cast<uint32_t>(rings[r].size());
            if (!list)
                continue;
            if (list == list->next)
                list->steiner = true;
            Node* best = list;
            Node* p = list;
            do {
                if (p->x < best->x || (p->x == best->x && p->y < best->y))
                    best = p;
                p = p->next;
            } while (p != list);
            leftmost.push_back(best);
        }
        // Going from left to right lets a later hole find its bridge on holes already joined,
        // which by then belong to the outer ring.
        std::sort(leftmost.begin(), leftmost.end(),
                  [](const Node* a, const Node* b) { return a->x < b->x || (a->x == b->x && a->y < b->y); });
        for (Node* hole : leftmost) {
            Node* bridge = bridgeFor(hole, outer);
            if (!bridge)
                continue;
            Node* back = split(bridge, hole);
            filter(back, back->next);
            // The bridge point itself may be filtered out, so outer must take the node that is
            // returned.
            outer = filter(bridge, bridge->next);
        }
        return outer;
    }

    bool isEar(const Node* ear) {
        const Node* a = ear->prev;
        const Node* b = ear;
        const Node* c = ear->next;
        if (turn(a, b, c) >= 0.0)
            return false;
        for (const Node* p = c->next; p != a; p = p->next) {
            if (--budget_ < 0)
                return false;
            // Only a point without a left turn can block the ear. Points at a's position are let
            // through, because bridges put doubles there.
            if (!(p->x == a->x && p->y == a->y) && pointInTriangle(a->x, a->y, b->x, b->y, c->x, c->y, p->x, p->y) &&
                turn(p->prev, p, p->next) >= 0.0)
                return false;
        }
        return true;
    }

    void emit(const Node* a, const Node* b, const Node* c) {
        // Repairs may close a triangle the wrong way round; the caps must all face one way.
        if (turn(a, b, c) > 0.0)
            std::swap(b, c);
        out_.push_back(a->index);
        out_.push_back(b->index);
        out_.push_back(c->index);
    }

    Node* cureCrossings(Node* start) {
        // Looks for an edge a-p that meets the next edge but one, p->next-b. The triangle a, p, b
        // is emitted and both middle points go, which links a straight to b; the walk then starts
        // again from b.
        Node* p = start;
        do {
            Node* a = p->prev;
            Node* b = p->next->next;
            if (!samePoint(a, b) && segmentsMeet(a, p, p->next, b) && locallyInside(a, b) && locallyInside(b, a)) {
                emit(a, p, b);
                remove(p);
                remove(p->next);
                p = start = b;
            }
            p = p->next;
        } while (p != start);
        return filter(p);
    }

    // Takes the first valid diagonal between points that are not neighbours. Both halves go
    // through all passes again, so nothing is left to do here after the two calls.
    void splitAndClip(Node* start) {
        Node* a = start;
        do {
            for (Node* b = a->next->next; b != a->prev; b = b->next) {
                if (repairBudget_ < 0)
                    return;
                if (a->index != b->index && validDiagonal(a, b, repairBudget_)) {
                    Node* c = split(a, b);
                    a = filter(a, a->next);
                    c = filter(c, c->next);
                    clip(a, 0);
                    clip(c, 0);
                    return;
                }
            }
            a = a->next;
        } while (a != start);
    }

    void clip(Node* ear, int pass) {
        if (!ear)
            return;
        Node* stop = ear;
        // Ends when two points are left. A negative repair budget also stops plain clipping, in
        // this call and in those that led to it.
        while (ear->prev != ear->next && budget_ >= 0 && repairBudget_ >= 0) {
            Node* prev = ear->prev;
            Node* next = ear->next;
            if (isEar(ear)) {
                emit(prev, ear, next);
                remove(ear);
                // Skipping a point after each cut avoids fans of thin triangles. A
                // counter-clockwise square 0, 1, 2, 3 starts at node 3 and gives (2, 3, 0), then
                // (0, 1, 2).
                ear = next->next;
                stop = next->next;
                continue;
            }
            ear = next;
            // A whole round without an ear: the next stronger repair takes over the ring, and this
            // loop is finished with it.
            if (ear == stop) {
                if (pass == 0)
                    clip(filter(ear), 1);
                else if (pass == 1)
                    clip(cureCrossings(filter(ear)), 2);
                else
                    splitAndClip(ear);
                break;
            }
        }
    }

private:
    std::vector<uint32_t>& out_;
    long long budget_ = 0;
    long long repairBudget_ = 0;
    // A deque, because the nodes point at each other and its elements stay in place when more are
    // added at the end.
    std::deque<Node> pool_;
};

}  // namespace

std::vector<uint32_t> earClip(const std::vector<EarClipRing>& rings) {
    std::vector<uint32_t> triangles;
    if (rings.empty() || rings[0].size() < 3)
        return triangles;
    std::size_t points = 0;
    for (const EarClipRing& ring : rings)
        points += ring.size();
    Clipper clipper(triangles, points);
    Node* outer = clipper.link(rings[0], 0, true);
    // Fewer than three distinct nodes are left once the repeated closing point is gone.
    if (!outer || outer->next == outer->prev)
        return triangles;
    if (rings.size() > 1)
        outer = clipper.joinHoles(rings, outer);
    clipper.clip(outer, 0);
    return triangles;
}

}  // namespace BV::Common
