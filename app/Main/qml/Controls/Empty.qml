import QtQuick 2.15

Item { width: 1; height: 1 }
