#pragma once
// Reading accessibility elements the way every accessibility operation needs them: string
// attributes, the element record, the value as text, element lists and the depth-first walk.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "base/Json.h"
#include "services/Box.h"

namespace mirvane {

// What a result says about one element (the ten-key element record).
struct ElementRecord {
  std::string name;        // AXTitle when present (even empty), else AXDescription, else ""
  std::string role;        // AXRole, or ""
  std::string identifier;  // AXIdentifier, or ""
  Box box;  // screen points, already rounded

  Json toJson() const;
};

class AxElements {
 public:
  // Visit callback of the walk: answers true to descend into the element's children.
  using Visit = std::function<bool(const AxElement& element, int depth)>;

  explicit AxElements(Accessibility& accessibility) : ax_(accessibility) {}

  // The attribute when it reads as a string (also an empty one); nothing otherwise.
  std::optional<std::string> string(const AxElement& element, std::string_view attribute);
  // The attribute when it reads as a list of elements; empty otherwise.
  std::vector<AxElement> elements(const AxElement& element, std::string_view attribute);
  // The attribute when it reads as an element; null otherwise.
  AxElement element(const AxElement& element, std::string_view attribute);
  // The element record; never fails (unreadable parts are empty or zero).
  ElementRecord info(const AxElement& element);
  // What a search compares: the name and role, and the identifier when `withIdentifier`. A
  // backend answers these from what it keeps; the box costs a call to the application.
  ElementRecord label(const AxElement& element, bool withIdentifier);
  // Completes a record read by label: its box, and its identifier unless `identified`.
  void complete(const AxElement& element, ElementRecord& record, bool identified);
  // AXValue as text: strings as they are, numbers in decimal, lists as their items joined with
  // one blank, anything else as its description (nothing when that is empty).
  std::optional<std::string> valueText(const AxElement& element);
  // AXValue when it is a string or a number (numbers in decimal); nothing otherwise.
  std::optional<std::string> valueStringOrNumber(const AxElement& element);
  // Depth-first pre-order walk: `element` is visited at `depth`; nothing deeper than `maxDepth`.
  void walk(const AxElement& element, int depth, int maxDepth, const Visit& visit);
  // The accessibility window of process `pid` that a window record titled `title` stands for:
  // the first whose title equals or contains the trimmed title, else the first window; null
  // when the process has no windows or `pid` is not above 0.
  AxElement windowMatching(int64_t pid, const std::string& title);

  // Nearest integer, halves away from zero; non-finite or out-of-range numbers give 0.
  static int64_t roundPoint(double value);
  // A number as the platform writes it: integers without a fraction, others in shortest form.
  static std::string numberText(const AxNumber& number);

  Accessibility& accessibility() { return ax_; }

 private:
  // Fills the record's parts from values read for `attributes` in the same order.
  static void fill(ElementRecord& record, const std::vector<std::string_view>& attributes,
                   const std::vector<AxValue>& values);

  Accessibility& ax_;
};

}  // namespace mirvane
