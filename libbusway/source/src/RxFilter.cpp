/*
 * Turns board-type and board-id requests into CAN identifier filters, using the field masks and
 * shifts of the configuration's selected header format. Each filter is appended to a list, and the
 * whole list is reinstalled on the socket after every addition. placeFilterField checks and places
 * a value, logging in the public method's name when it refuses. AppendAndApply then sets the
 * frame-kind bits. A refused field never reaches the list or the socket.
 */
#include "RxFilter.h"

#include "HeaderField.h"
#include "Log.h"

namespace {

// The all-ones board type asks for every board instead of being placed as a field value.
constexpr unsigned kEveryBoard = 0xFFFFFFFF;

// Places a field value for a filter; a format without that field or a value that does not fit
// is refused with its line, written in the name of the filter operation.
bool placeFilterField(uint32_t value, uint32_t mask, int32_t shift, const char* operation, const char* undefinedText,
                      const char* outOfRangeText, uint32_t& placed)
{
    // A zero mask or a negative shift means the format has no such field. This is checked before
    // the value, even for a value that would fit.
    if (mask == 0 || shift < 0) {
        busway::writeLog(LOG_ERR, __FILE__, operation, "%s", undefinedText);
        return false;
    }
    if (!busway::placeField(value, mask, shift, placed)) {
        busway::writeLog(LOG_ERR, __FILE__, operation, "%s", outOfRangeText);
        return false;
    }
    return true;
}

const char kBoardTypeUndefined[] = "Mask on board type is not defined";
const char kBoardTypeOutOfRange[] = "BoardType is out of range for used CAN header format";

}  // namespace

RxFilter::RxFilter(Config* config, CanSocket* socket) : config_(config), socket_(socket)
{
}

int RxFilter::DisableAll()
{
    // The list is cleared only after the socket accepted the empty set, so a failed reset leaves
    // the stored filters unchanged.
    if (socket_->ConfigureFilters(nullptr, 0) != 1) {
        BUSWAY_LOG(LOG_ERR, "Cannot reset CAN filters");
        return -1;
    }
    filters_.clear();
    return 1;
}

int RxFilter::AddGenericFilterOnHeader(unsigned mask, unsigned identifier)
{
    return AppendAndApply(mask, identifier);
}

int RxFilter::AddFilterOnBoardType(unsigned boardType)
{
    const t_HeaderFormat& format = *config_->GetSelectedHeaderFormat();
    // Every board: the filter keeps only the frame-kind flags (value 0 always fits).
    const bool everyBoard = boardType == kEveryBoard;
    uint32_t placedType = 0;
    if (!placeFilterField(everyBoard ? 0 : boardType, format.boardTypeMask, format.boardTypeShift, __func__,
                          kBoardTypeUndefined, kBoardTypeOutOfRange, placedType))
        return -1;
    return AppendAndApply(everyBoard ? 0 : format.boardTypeMask, placedType);
}

int RxFilter::AddFilterOnBoardTypeAndId(unsigned boardType, unsigned boardId)
{
    const t_HeaderFormat& format = *config_->GetSelectedHeaderFormat();
    uint32_t placedType = 0;
    uint32_t placedId = 0;
    if (!placeFilterField(boardType, format.boardTypeMask, format.boardTypeShift, __func__, kBoardTypeUndefined,
                          kBoardTypeOutOfRange, placedType) ||
        !placeFilterField(boardId, format.boardIdMask, format.boardIdShift, __func__, "Mask on board ID is not defined",
                          "BoardId is out of range for used CAN header format", placedId))
        return -1;
    return AppendAndApply(format.boardTypeMask | format.boardIdMask, placedType | placedId);
}

int RxFilter::ApplyAllFilters()
{
    return socket_->ConfigureFilters(filters_.data(), static_cast<int>(filters_.size()));
}

int RxFilter::AppendAndApply(uint32_t mask, uint32_t identifier)
{
    const bool extended = config_->GetSelectedHeaderFormat()->protocol == EXTENDED_FRAMES;
    can_filter filter{};
    // The remote and extended flags are always compared and the error flag never is. Example: with
    // mask 0x7FF and identifier 0x123 under the standard protocol, both flags must be clear, so
    // 0x80000123 and a remote 0x123 fail.
    filter.can_mask = (mask | CAN_RTR_FLAG | CAN_EFF_FLAG) & ~CAN_ERR_FLAG;
    filter.can_id = identifier & ~CAN_RTR_FLAG;
    filter.can_id = extended ? (filter.can_id | CAN_EFF_FLAG) : (filter.can_id & ~CAN_EFF_FLAG);
    filters_.push_back(filter);
    return ApplyAllFilters();
}
