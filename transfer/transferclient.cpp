/*
 * Makes the libcurl client behind the TransferClient interface; the caller owns it.
 */
#include "transferclient.h"

#include "transfer/curltransferclient.h"

TransferClient::~TransferClient() = default;

std::unique_ptr<TransferClient> createTransferClient()
{
    return std::make_unique<CurlTransferClient>();
}
