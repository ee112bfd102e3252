#include "ListBoxItems.h"

#include <limits>
#include <new>

void ListBoxItems::clear(QByteArrayView commonStart)
{
    beginResetModel();
    m_commonStart = commonStart.toByteArray();
    m_bytes.clear();
    m_ends.clear();
    m_published = 0;
    endResetModel();
}

void ListBoxItems::add(QByteArrayView bytes, TextOf textOf)
{
    if (!bytes.startsWith(m_commonStart))
        dropCommonStart();
    bytes = bytes.sliced(m_commonStart.size());
    if (m_bytes.size() + size_t(bytes.size()) > std::numeric_limits<quint32>::max())
        throw std::bad_alloc();
    m_bytes.append(bytes.data(), size_t(bytes.size()));
    m_ends.push_back(quint32(m_bytes.size()));
    m_textOf = textOf;
}

void ListBoxItems::publish()
{
    if (m_ends.size() == size_t(m_published))
        return;
    beginInsertRows({}, m_published, int(m_ends.size()) - 1);
    m_published = int(m_ends.size());
    endInsertRows();
}

QString ListBoxItems::text(int row) const
{
    if (row < 0 || row >= m_published)
        return {};
    if (m_commonStart.isEmpty())
        return m_textOf(stored(row));
    return m_textOf(bytes(row));
}

QByteArray ListBoxItems::bytes(int row) const
{
    if (row < 0 || row >= m_published)
        return {};
    QByteArray whole;
    whole.reserve(m_commonStart.size() + length(row));
    return whole.append(m_commonStart).append(stored(row));
}

int ListBoxItems::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_published;
}

QVariant ListBoxItems::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_published)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return text(index.row());
    if (role == Qt::UserRole)
        return bytes(index.row());
    return {};
}

Qt::ItemFlags ListBoxItems::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QByteArrayView ListBoxItems::stored(int row) const
{
    return QByteArrayView(m_bytes).sliced(begin(row), length(row));
}

// An entry that does not begin with the common start: every entry keeps it again.
void ListBoxItems::dropCommonStart()
{
    std::string whole;
    const size_t size = m_bytes.size() + m_ends.size() * size_t(m_commonStart.size());
    if (size > std::numeric_limits<quint32>::max())
        throw std::bad_alloc();
    whole.reserve(size);
    quint32 from = 0;
    for (quint32 &end : m_ends) {
        whole.append(m_commonStart.constData(), size_t(m_commonStart.size()));
        whole.append(m_bytes, size_t(from), size_t(end - from));
        from = end;
        end = quint32(whole.size());
    }
    m_bytes = std::move(whole);
    m_commonStart.clear();
}
