// The reference of the controller's first frame: a bare Qt Quick view of a page like the
// station's standby page (vue_nue.qml), as the controller shows its screens, without any station.
#include <QFont>
#include <QGuiApplication>
#include <QQuickView>
#include <QUrl>

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    if (argc != 2)
        return 2;
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    QQuickView vue;
    vue.setResizeMode(QQuickView::SizeRootObjectToView);
    vue.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (vue.status() != QQuickView::Ready)
        return 1;
    vue.resize(800, 480);
    vue.show();
    return QGuiApplication::exec();
}
