import QtQuick 2.15
import BusyIndicator 1.0

// The painted spinner, loaded on demand so the page loads without it.
BusyIndicator {}
